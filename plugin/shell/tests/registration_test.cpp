/*
 * Checks what the plug-in tells the host on loading and what it leaves behind on unloading.
 * Registration is read from Host::Registrar(), where order counts, since entries are compared by
 * position. The menu contents come from Host::Menus(), whose positions match the registered order.
 * Each test loads a fresh host first.
 */
#include <gtest/gtest.h>

#include "plugin/shell/progress_reporter.h"
#include "plugin_host.h"

using namespace Halvex;

TEST(PluginRegistration, RegistersNameVersionMenusCommandsAndSetsInOrder) {
    ASSERT_TRUE(LoadFreshHost());
    const PluginRegistrar& registrar = Host::Registrar();
    EXPECT_EQ(registrar.GetName(), CString(L"VIZ-Halvex import/export Plug-in"));
    EXPECT_EQ(registrar.GetMajor(), 2006);
    EXPECT_EQ(registrar.GetMinor(), 11);
    EXPECT_EQ(registrar.GetHelp(), CString(L"trevane.htm"));

    // The size checks are fatal so that the indexed comparisons after them stay in range.
    ASSERT_EQ(registrar.Menus().size(), 3u);
    const wchar_t* menus[] = {L"VIZSeparator", L"VIZFileImport", L"VIZFileExport"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(registrar.Menus()[i].name, CString(menus[i]));
        EXPECT_EQ(registrar.Menus()[i].anchor, 1015);
        // No menu may have a display callback or be dynamic.
        EXPECT_FALSE(registrar.Menus()[i].displayCallback || registrar.Menus()[i].dynamic);
    }
    // Pairs of command name and script name. They differ for the two file commands, for
    // VIZImportProtectExprDriven with its FC ending, and for VIZImportSkeletonAsNulls, whose
    // script name has the plural Skeletons; elsewhere they are equal.
    const std::pair<const wchar_t*, const wchar_t*> commands[] = {
        {L"VIZFileImport", L"VIZImport"},
        {L"VIZFileExport", L"VIZExport"},
        {L"VIZExportScaleFactor", L"VIZExportScaleFactor"},
        {L"VIZExportGeometries", L"VIZExportGeometries"},
        {L"VIZExportShapes", L"VIZExportShapes"},
        {L"VIZExportSkins", L"VIZExportSkins"},
        {L"VIZExportCameras", L"VIZExportCameras"},
        {L"VIZExportLights", L"VIZExportLights"},
        {L"VIZExportEmbedMedias", L"VIZExportEmbedMedias"},
        {L"VIZExportConvert2Tif", L"VIZExportConvert2Tif"},
        {L"VIZExportAnimation", L"VIZExportAnimation"},
        {L"VIZExportFrameRate", L"VIZExportFrameRate"},
        {L"VIZExportKeepHalvexEffectors", L"VIZExportKeepHalvexEffectors"},
        {L"VIZImportMode", L"VIZImportMode"},
        {L"VIZImportScaleFactor", L"VIZImportScaleFactor"},
        {L"VIZImportCameras", L"VIZImportCameras"},
        {L"VIZImportLights", L"VIZImportLights"},
        {L"VIZImportAnimation", L"VIZImportAnimation"},
        {L"VIZImportProtectExprDriven", L"VIZImportProtectExprDrivenFC"},
        {L"VIZImportSkeletonAsNulls", L"VIZImportSkeletonsAsNulls"},
        {L"VIZImportKeepHalvexEffectors", L"VIZImportKeepHalvexEffectors"},
        {L"VIZImportSetEnvelopes", L"VIZImportSetEnvelopes"},
        {L"VIZImportForceNormEnvelope", L"VIZImportForceNormEnvelope"},
        {L"VIZImportNamespaceReplacement", L"VIZImportNamespaceReplacement"},
    };
    ASSERT_EQ(registrar.Commands().size(), 24u);
    for (std::size_t i = 0; i < 24; ++i) {
        EXPECT_EQ(registrar.Commands()[i].name, CString(commands[i].first));
        EXPECT_EQ(registrar.Commands()[i].scriptName, CString(commands[i].second));
    }
    ASSERT_EQ(registrar.Properties().size(), 2u);
    // These names with _Define appended are the callbacks that PluginExport() offers.
    EXPECT_EQ(registrar.Properties()[0], CString(L"ExportVIZOptions"));
    EXPECT_EQ(registrar.Properties()[1], CString(L"ImportVIZOptions"));
}

TEST(PluginRegistration, MenusCarryTheirItems) {
    ASSERT_TRUE(LoadFreshHost());
    const auto& menus = Host::Menus();
    ASSERT_EQ(menus.size(), 3u);
    ASSERT_EQ(menus[0].GetItems().size(), 1u);
    EXPECT_EQ(menus[0].GetItems()[0].label, CString(L" "));
    EXPECT_EQ(menus[0].GetItems()[0].style, 3);
    ASSERT_EQ(menus[1].GetItems().size(), 1u);
    EXPECT_EQ(menus[1].GetItems()[0].label, CString(L"Import VIZ..."));
    // The item refers to the command by its registered name, not by its script name VIZImport.
    EXPECT_EQ(menus[1].GetItems()[0].command, CString(L"VIZFileImport"));
    ASSERT_EQ(menus[2].GetItems().size(), 1u);
    EXPECT_EQ(menus[2].GetItems()[0].label, CString(L"Export VIZ..."));
    EXPECT_EQ(menus[2].GetItems()[0].command, CString(L"VIZFileExport"));
}

TEST(PluginRegistration, UnloadLogsTheNameAndDropsTheProgressReporter) {
    ASSERT_TRUE(LoadFreshHost());
    // Clears what loading may have logged, so the unload message must be the single entry.
    Host::ClearLog();
    ASSERT_TRUE(Host::UnloadPlugin());
    ASSERT_EQ(Host::Log().size(), 1u);
    EXPECT_EQ(Host::Log()[0].text, CString(L"VIZ-Halvex import/export Plug-in has been unloaded."));
    EXPECT_EQ(Host::Log()[0].severity, 8);

    // The first half has unloaded the plug-in, so it is loaded again. The reporter has to be
    // created and seen to exist, or its absence after unloading would prove nothing.
    ASSERT_TRUE(LoadFreshHost());
    ProgressReporter::Instance();
    ASSERT_TRUE(ProgressReporter::Exists());
    ASSERT_TRUE(Host::UnloadPlugin());
    EXPECT_FALSE(ProgressReporter::Exists());
}

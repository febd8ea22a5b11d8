/*
 * Exercises the text, value and host classes of Halvex from the outside, with a small plug-in
 * built in the same file. The plug-in's callbacks sit in the anonymous namespace and reach the
 * host through Lookup, which answers export names with function addresses. Tests that need plug-in
 * commands or property sets load it first, and the others drive the host directly. The host's
 * state is static and therefore shared by every HalvexHost test, so each of them calls Host::Reset
 * before it touches the host.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/halvex/halvex_host.h"

using namespace Halvex;

TEST(HalvexText, Utf8RoundTripAndAsciiConversion) {
    const std::string text = "Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80";
    const CString wide = CString::FromUtf8(text);
    // The accented letter, the euro sign and the emoji take 2, 3 and 4 bytes but count as one
    // character each: 4 + 1 + 1 + 1 + 1 = 8. The emoji counts once only where wchar_t holds a
    // whole code point; with 16 bits it would need a surrogate pair.
    EXPECT_EQ(wide.Length(), 8u);
    EXPECT_EQ(wide.ToUtf8(), text);
    // One question mark stands for a whole character, not for each of its bytes.
    EXPECT_EQ(wide.GetAsciiString(), "Caf? ? ?");
    // Broken sequences become the replacement character, never a read past the end.
    EXPECT_EQ(CString::FromUtf8("a\xc3").GetWideString(), std::wstring(L"a\xfffd"));
    // 0x28 is an ordinary '(' and cannot continue the sequence that 0xe2 opens. Swallowing it
    // together with the broken lead byte would give fewer than three characters.
    EXPECT_EQ(CString::FromUtf8("\xe2\x28\xa1").Length(), 3u);
    // Plain ASCII is copied as it is, up to the last 7-bit character; the first one past it, or a
    // wide character no code point has, goes through the conversion.
    const struct {
        std::wstring wide;
        std::string utf8;
    } kTexts[] = {{L"", ""}, {L"posx", "posx"}, {L"a\x7f", "a\x7f"}, {L"a\x80", "a\xc2\x80"}, {L"\xff\x7f", "\xc3\xbf\x7f"}};
    // Each pair is checked in both directions. The last one has its ASCII character after the wide
    // one, so the text that follows a converted character is covered too.
    for (const auto& text : kTexts) {
        EXPECT_EQ(CString(text.wide).ToUtf8(), text.utf8);
        EXPECT_EQ(CString::FromUtf8(text.utf8).GetWideString(), text.wide);
    }
    // Kept out of the table because it works one way only: the bytes are U+FFFD in UTF-8, and
    // reading them back cannot give the original character.
    EXPECT_EQ(CString(std::wstring(1, static_cast<wchar_t>(-1))).ToUtf8(), "\xef\xbf\xbd");
}

TEST(HalvexText, ComparedWithLiterals) {
    const CString type(L"polymsh");
    EXPECT_TRUE(type == L"polymsh");
    EXPECT_TRUE(L"polymsh" == type);
    // One literal is a character longer than the text and the next a character shorter, so a
    // comparison that stops at the end of either side would fail here.
    EXPECT_TRUE(type != L"polymsh2");
    EXPECT_TRUE(L"polyms" != type);
    EXPECT_FALSE(type == static_cast<const wchar_t*>(nullptr));
    // A null text is the empty one, as a text made of it is.
    EXPECT_TRUE(CString() == static_cast<const wchar_t*>(nullptr));
    // Comparing with the raw pointer and with a CString made from it must agree, whichever way the
    // comparison is carried out.
    EXPECT_EQ(CString() == static_cast<const wchar_t*>(nullptr), CString() == CString(static_cast<const wchar_t*>(nullptr)));
}

TEST(HalvexValue, ConversionsOfEveryKind) {
    // An empty value converts to the neutral value of each kind: no text, false and zero.
    EXPECT_TRUE(CValue().GetAsText().IsEmpty());
    EXPECT_FALSE(static_cast<bool>(CValue()));
    EXPECT_EQ(static_cast<double>(CValue()), 0.0);
    EXPECT_EQ(CValue(true).GetAsText(), CString(L"true"));
    EXPECT_EQ(CValue(2.5).GetAsText(), CString(L"2.5"));
    // The text must come from the float's own precision. Widened to double first, 1.1f would print
    // as about 1.10000002.
    EXPECT_EQ(CValue(1.1f).GetAsText(), CString(L"1.1"));
    EXPECT_EQ(CValue(-3).GetAsText(), CString(L"-3"));
    // Words are read as booleans without regard to this capital letter, and the text "0" is false
    // although it is not empty.
    EXPECT_TRUE(static_cast<bool>(CValue(L"True")));
    EXPECT_FALSE(static_cast<bool>(CValue(L"0")));
    EXPECT_EQ(static_cast<double>(CValue(L" 4.5")), 4.5);
    // Out-of-range numbers stop at the limit of the target type. A plain narrowing of 100000 to 16
    // bits would wrap to -31072.
    EXPECT_EQ(static_cast<short>(CValue(100000)), 32767);
    EXPECT_FALSE(CValue(L"abc").ConvertsTo(CValue::siBool));
    // The whole text has to be a number: a trailing character spoils it, while the leading blank
    // in " 4.5" above does not.
    EXPECT_FALSE(CValue(L"1.5x").ConvertsTo(CValue::siFloat));
    EXPECT_TRUE(CValue(L"1.5").ConvertsTo(CValue::siFloat));
    EXPECT_EQ(CValue(L"7").ChangeType(CValue::siInt4), CValue(7));
    // A failed change of type gives an empty value, which callers can tell apart from a genuine 0.
    EXPECT_TRUE(CValue(L"x").ChangeType(CValue::siInt4).IsEmpty());
    CValueArray array;
    array.Add(CValue(1));
    array.Add(CValue(L"two"));
    // The array travels inside a single value and has to come out with its count, order and
    // element types intact.
    const CValue packed(array);
    EXPECT_EQ(packed.GetArray().GetCount(), 2u);
    EXPECT_EQ(packed.GetArray()[1], CValue(L"two"));
}

namespace {

// Runs when a TestSet property is added. The context's source is the new property, and the
// parameters added here are the ones the property test later looks up by name.
CStatus DefineSet(CRef& ref) {
    CustomProperty set(Context(ref).GetSource());
    Parameter p;
    set.AddParameter(L"Scale", CValue::siFloat, 4, L"Scale", L"", CValue(1.0), p);
    // The default is left empty on purpose of the check on "Flag": the declared type turns it into
    // false.
    set.AddParameter(L"Flag", CValue::siBool, 4, L"Flag", L"", CValue(), p);
    return CStatus::OK;
}

// Only names are registered here. The functions behind them are found through Lookup by name plus
// suffix: Echo leads to Echo_Init and Echo_Execute, and TestSet to TestSet_Define. Renaming one
// side means renaming the other.
CStatus Load(PluginRegistrar& registrar) {
    registrar.PutName(L"Test plug-in");
    registrar.RegisterCommand(L"Echo", L"EchoScript");
    // The menu has the same name as the command, so both are set up by the single Echo_Init
    // export.
    registrar.RegisterMenu(1015, L"Echo", false, false);
    registrar.RegisterProperty(L"TestSet");
    return CStatus::OK;
}

CStatus Unload(PluginRegistrar&) { return CStatus::OK; }

// Called for the command and for the menu alike. The source is wrapped as both types, and IsValid
// tells which of the two it really is, so only the matching half runs.
CStatus EchoInit(CRef& ref) {
    Context context(ref);
    Command command(context.GetSource());
    if (command.IsValid()) {
        command.PutDescription(L"Echo <text>");
        command.EnableReturnValue(true);
        // This default is what a call without arguments echoes, and it also means EchoExecute
        // finds an element at index 0.
        command.AddArgument(L"Text", CValue(L"default"));
    }
    Menu menu(context.GetSource());
    if (menu.IsValid()) menu.AddCommandItem(L"Echo...", L"Echo");
    return CStatus::OK;
}

// Arguments and result both pass through named attributes of the context: the first element of
// "Arguments" is stored unchanged as "ReturnValue", whatever its kind.
CStatus EchoExecute(CRef& ref) {
    Context context(ref);
    context.PutAttribute(L"ReturnValue", context.GetAttribute(L"Arguments").GetArray()[0]);
    Application().LogMessage(L"echo", 8);
    return CStatus::OK;
}

// Plays the part of a library's symbol table. The addresses lose their type on the way, so a
// function's signature must match what the host calls under that name: Load and Unload take the
// registrar, the others a CRef.
void* Lookup(const std::string& name) {
    static const std::map<std::string, void*> exports = {
        {"HalvexLoadPlugin", reinterpret_cast<void*>(&Load)},
        {"HalvexUnloadPlugin", reinterpret_cast<void*>(&Unload)},
        {"Echo_Init", reinterpret_cast<void*>(&EchoInit)},
        {"Echo_Execute", reinterpret_cast<void*>(&EchoExecute)},
        {"TestSet_Define", reinterpret_cast<void*>(&DefineSet)},
    };
    auto found = exports.find(name);
    // A null answer means that the plug-in has no such export.
    return found == exports.end() ? nullptr : found->second;
}

}  // namespace

TEST(HalvexHost, LoadsDefinesRunsAndRecordsCommands) {
    Host::Reset();
    ASSERT_TRUE(Host::LoadPlugin(Lookup));
    EXPECT_EQ(Host::Registrar().GetName(), CString(L"Test plug-in"));
    // The size is asserted, not merely expected, because the next line indexes the list and must
    // not run on an empty one.
    ASSERT_EQ(Host::Commands().size(), 1u);
    EXPECT_EQ(Host::Commands()[0].command.GetDescription(), CString(L"Echo <text>"));
    ASSERT_EQ(Host::Menus().size(), 1u);
    EXPECT_EQ(Host::Menus()[0].GetItems().at(0).label, CString(L"Echo..."));

    Application app;
    CValue out;
    // Asked for by script name and without arguments, so the declared default comes back.
    EXPECT_TRUE(app.ExecuteCommand(L"EchoScript", CValueArray(), out).Succeeded());
    EXPECT_EQ(out, CValue(L"default"));
    CValueArray args;
    args.Add(CValue(L"hi"));
    EXPECT_TRUE(app.ExecuteCommand(L"Echo", args, out).Succeeded());
    EXPECT_EQ(out, CValue(L"hi"));
    args.Add(CValue(1));
    // By now args holds two values, while Echo declares a single argument, so the call is refused.
    EXPECT_FALSE(app.ExecuteCommand(L"Echo", args, out).Succeeded());
    EXPECT_FALSE(app.ExecuteCommand(L"Nothing", CValueArray(), out).Succeeded());
    // Refused and unknown calls are recorded as well: the default run, "hi", the one with too many
    // arguments and the unknown name make four.
    ASSERT_EQ(Host::CommandCalls().size(), 4u);
    EXPECT_EQ(Host::CommandCalls()[1].returned, CValue(L"hi"));
    EXPECT_EQ(Host::Log().back().text, CString(L"Unknown command: Nothing"));
    EXPECT_TRUE(Host::UnloadPlugin());
}

// A command asked for by name runs a plug-in's callback when a plug-in command has that name or
// script name, else a host command's handler; a host command asked for by its script name still
// gives way to a plug-in command named as the host command itself. Each run is recorded under
// the script name of the command that ran.
TEST(HalvexHost, CommandsRunByNameReachTheRightBody) {
    struct Case {
        const wchar_t* asked;
        const wchar_t* hostName;
        const wchar_t* hostScript;
        // Whether the host command's own handler is to run, as opposed to the plug-in's
        // Echo_Execute.
        bool handlerRuns;
        const wchar_t* returned;  // the default argument of the command found, echoed
        const wchar_t* recorded;
    };
    // The last case mixes the two sides. "HostEchoScript" finds the host command, whose name is
    // Echo, so the plug-in's callback runs, but with the host command's default "host" and
    // recorded under its script name.
    const Case cases[] = {
        {L"HostEcho", L"HostEcho", L"HostEchoScript", true, L"host", L"HostEchoScript"},
        {L"HostEchoScript", L"HostEcho", L"HostEchoScript", true, L"host", L"HostEchoScript"},
        {L"Echo", L"Echo", L"HostEchoScript", false, L"default", L"EchoScript"},
        {L"EchoScript", L"EchoScript", L"EchoScript", false, L"default", L"EchoScript"},
        {L"HostEchoScript", L"Echo", L"HostEchoScript", false, L"host", L"HostEchoScript"},
    };
    // Every case starts from a fresh host, so the single recorded call checked below belongs to
    // this case alone.
    for (const Case& c : cases) {
        Host::Reset();
        ASSERT_TRUE(Host::LoadPlugin(Lookup));
        int handled = 0;
        Host::RegisterHostCommand(c.hostName, c.hostScript, {{L"Text", CValue(L"host")}},
                                  [&handled](CValueArray& arguments, CValue& returned) {
                                      // The handler keeps a reference to a counter that ends with
                                      // this round, so it must not be called after the round is
                                      // over.
                                      ++handled;
                                      returned = arguments[0];
                                      return CStatus(CStatus::OK);
                                  });
        CValue out;
        EXPECT_TRUE(Application().ExecuteCommand(c.asked, CValueArray(), out).Succeeded()) << c.asked;
        EXPECT_EQ(handled, c.handlerRuns ? 1 : 0) << c.asked;
        EXPECT_EQ(out, CValue(c.returned)) << c.asked;
        ASSERT_EQ(Host::CommandCalls().size(), 1u) << c.asked;
        EXPECT_EQ(Host::CommandCalls()[0].name, CString(c.recorded)) << c.asked;
        EXPECT_TRUE(Host::UnloadPlugin());
    }
    Host::Reset();
}

// Every recorded run reads back with the values it ran with and returned: texts repeated from
// run to run or not, empty and filled arrays, references, numbers, also when read between runs.
TEST(HalvexHost, RecordedRunsReadBackAsTheyRan) {
    Host::Reset();
    // Answers its second argument.
    Host::RegisterHostCommand(L"Second", L"SecondScript", {{L"First", CValue()}, {L"Second", CValue()}},
                              [](CValueArray& arguments, CValue& returned) {
                                  // Returning an argument puts the same value into the record
                                  // twice, once as argument and once as result.
                                  returned = arguments[1];
                                  return CStatus(CStatus::OK);
                              });
    const CRef root = Application().GetActiveSceneRoot();
    // An empty and a filled reference array, so that the record has to keep both the kind and the
    // content.
    CRefArray none, one;
    one.Add(root);
    CValueArray filled;
    filled.Add(CValue(L"inside"));
    // Each pair holds the two arguments of one run, and the second is also the expected result.
    // "material" returns in both positions, with other values in between, so a repeated text must
    // not be tied to the run just before it or to one position.
    const std::vector<std::pair<CValue, CValue>> runs = {
        {CValue(L"material"), CValue(none)},          {CValue(L"material"), CValue(one)},
        {CValue(L"other"), CValue(L"material")},      {CValue(root), CValue(L"other")},
        {CValue(CValueArray()), CValue(filled)},      {CValue(2.5), CValue(L"")},
        {CValue(L"material"), CValue(CValueArray())}, {CValue(true), CValue(L"material")},
    };
    for (std::size_t i = 0; i < runs.size(); ++i) {
        CValueArray arguments;
        arguments.Add(runs[i].first);
        arguments.Add(runs[i].second);
        CValue out;
        ASSERT_TRUE(Application().ExecuteCommand(L"Second", arguments, out).Succeeded());
        // Reading the record halfway, after runs 0 to 3, checks that the later runs are still
        // added to it properly.
        if (i == 3) {
            ASSERT_EQ(Host::CommandCalls().size(), 4u);
        }
    }
    const auto& calls = Host::CommandCalls();
    ASSERT_EQ(calls.size(), runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(calls[i].arguments.GetCount(), 2);
        EXPECT_EQ(calls[i].arguments[0], runs[i].first);
        EXPECT_EQ(calls[i].arguments[1], runs[i].second);
        EXPECT_EQ(calls[i].returned, runs[i].second);
        // The text form is compared besides the value, which also covers how arrays and references
        // are written out.
        EXPECT_EQ(calls[i].arguments[1].GetAsText(), runs[i].second.GetAsText());
    }
    // Counts are checked directly for runs 1, 0 and 4, so an array that lost its elements would
    // show even if equality overlooked it.
    EXPECT_EQ(calls[1].returned.GetRefArray().GetCount(), 1);
    EXPECT_EQ(calls[0].returned.GetRefArray().GetCount(), 0);
    EXPECT_EQ(calls[4].returned.GetArray().GetCount(), 1);
    Host::Reset();
}

// The log hands back every text as it was logged, whatever its characters, with its severity,
// also for entries logged after it was last read, and texts logged again right after themselves
// (a silent run's progress line) or after a text of the same length, or again after a text
// between, and texts longer than a few hundred characters; a cleared log starts again.
TEST(HalvexHost, LogKeepsEveryTextAsLogged) {
    // The texts with an embedded null are built with an explicit length, since a plain literal
    // would end at the null. They differ only after it, so comparing them as null-terminated
    // strings would wrongly merge them. The last text has 300 + 1 + 300 + 1 = 602 characters.
    const std::wstring texts[] = {L"EXPORT:Processing element: null1  0%", L"EXPORT:Processing element: null1  0%",
                                  L"EXPORT:Processing element: null2  0%", L"", L"", std::wstring(L"a\0b", 3),
                                  std::wstring(L"a\0c", 3), L"caf\u00e9 \u65e5\u672c", L"caf\u00e9 \u65e5\u672c",
                                  L"cafe \u65e5\u672c", L"\x7f\x80", std::wstring(1, static_cast<wchar_t>(-1)),
                                  L"\U0001F600 after", L"last plain", L"last plain", L"last plaiN", L"last plain",
                                  L"plain", L"pl\u00e1in", L"plain", L"plain",
                                  std::wstring(300, L'a') + L"b" + std::wstring(300, L'c') + L"d"};
    Host::Reset();
    Application app;
    ASSERT_TRUE(Host::Log().empty());
    // The first round reads the log only when all texts are in. The second starts from the cleared
    // log and reads it while it grows.
    for (std::size_t round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < std::size(texts); ++i) {
            // The severity is the position plus one, so entries with equal texts can still be told
            // apart and a swapped or dropped one is noticed.
            app.LogMessage(CString(texts[i]), static_cast<int>(i) + 1);
            // Read between writes as well as after them.
            if (round == 1 && i % 3 == 0) {
                ASSERT_EQ(Host::Log().size(), i + 1);
            }
        }
        // Fetched anew in each round, after the last write and before the clearing.
        const auto& log = Host::Log();
        ASSERT_EQ(log.size(), std::size(texts));
        for (std::size_t i = 0; i < std::size(texts); ++i) {
            EXPECT_EQ(log[i].text.GetWideString(), texts[i]) << i;
            EXPECT_EQ(log[i].severity, static_cast<int>(i) + 1);
        }
        Host::ClearLog();
        EXPECT_TRUE(Host::Log().empty());
    }
}

// The command record hands back every run's name, arguments, returned value and status as they
// were, values of every kind alike, also for runs made after it was last read.
TEST(HalvexHost, CommandRecordKeepsEveryValueAsPassed) {
    Host::Reset();
    ASSERT_TRUE(Host::LoadPlugin(Lookup));
    const X3DObject null(Application().GetActiveSceneRoot().AddNull(L"n"));
    CRefArray refs;
    refs.Add(null);
    // An invalid reference beside a valid one: it must keep its place in the array.
    refs.Add(CRef());
    CValueArray inner;
    inner.Add(CValue(L"in"));
    inner.Add(CValue(2.5));
    // Only the address matters. The value made from it is compared as a pointer and the integer is
    // never read.
    int anything = 0;
    // Covers values that are easily lost: 1 << 40 does not fit 32 bits, -0.0 has a sign that plain
    // equality ignores, and the last entry is a number that began as text.
    const CValue values[] = {CValue(),        CValue(true),     CValue(-3),          CValue(std::int64_t{1} << 40),
                             CValue(0.25f),   CValue(-0.0),     CValue(L""),         CValue(L"caf\u00e9"),
                             CValue(null),    CValue(CRef()),   CValue(refs),        CValue(inner),
                             CValue(&anything), CValue(L"7").ChangeType(CValue::siInt4)};
    Application app;
    CValue out;
    std::size_t runs = 0;
    // Each round makes two runs: Echo with one value, and an unknown command with all 14 values,
    // whose arguments must be recorded although nothing runs. That makes 28 runs in the end.
    for (const CValue& value : values) {
        CValueArray one;
        one.Add(value);
        EXPECT_TRUE(app.ExecuteCommand(L"Echo", one, out).Succeeded());
        CValueArray many;
        for (const CValue& each : values) many.Add(each);
        EXPECT_FALSE(app.ExecuteCommand(L"Nothing", many, out).Succeeded());
        runs += 2;
        // The record is read again in every round, and the references into it are used only before
        // the next run adds to it.
        const auto& calls = Host::CommandCalls();
        ASSERT_EQ(calls.size(), runs);
        const Host::CommandCall& echo = calls[runs - 2];
        EXPECT_EQ(echo.name, CString(L"EchoScript"));
        ASSERT_EQ(echo.arguments.GetCount(), 1u);
        EXPECT_EQ(echo.returned, value);
        EXPECT_TRUE(echo.status.Succeeded());
        const Host::CommandCall& unknown = calls[runs - 1];
        EXPECT_EQ(unknown.name, CString(L"Nothing"));
        // The out variable still held the echoed value when this call was made, and none of that
        // may appear in the record.
        EXPECT_TRUE(unknown.returned.IsEmpty());
        EXPECT_FALSE(unknown.status.Succeeded());
        ASSERT_EQ(unknown.arguments.GetCount(), std::size(values));
        for (std::size_t i = 0; i < std::size(values); ++i) {
            EXPECT_EQ(unknown.arguments[i], values[i]) << i;
            // Type, text and pointer are compared as well, because a value could compare equal and
            // yet have come back as another kind.
            EXPECT_EQ(unknown.arguments[i].GetType(), values[i].GetType()) << i;
            EXPECT_EQ(unknown.arguments[i].GetAsText(), values[i].GetAsText()) << i;
            EXPECT_EQ(unknown.arguments[i].GetPointer(), values[i].GetPointer()) << i;
        }
        EXPECT_EQ(echo.arguments[0], value);
    }
    EXPECT_TRUE(Host::UnloadPlugin());
    Host::Reset();
    EXPECT_TRUE(Host::CommandCalls().empty());
}

TEST(HalvexHost, PropertiesRunTheirDefinitionAndTypeTheirValues) {
    Host::Reset();
    ASSERT_TRUE(Host::LoadPlugin(Lookup));
    Model root = Application().GetActiveSceneRoot();
    // An unknown set gives an invalid property, which callers must test before using it.
    EXPECT_FALSE(root.AddProperty(L"Unregistered").IsValid());
    Property set = root.AddProperty(L"TestSet");
    ASSERT_TRUE(set.IsValid());
    EXPECT_EQ(Property(root.GetProperties().GetItem(CString(L"TestSet"))), set);
    Parameter scale = set.GetParameter(L"Scale");
    // The default was given as a double, but the parameter is declared siFloat and holds it as
    // that type.
    EXPECT_EQ(scale.GetValue(), CValue(1.0f));
    EXPECT_TRUE(scale.PutValue(CValue(L"2.5")).Succeeded());
    EXPECT_EQ(static_cast<double>(scale.GetValue()), 2.5);
    // Text that is no number is refused, and the value stored before, 2.5, stays in place.
    EXPECT_FALSE(scale.PutValue(CValue(L"big")).Succeeded());
    EXPECT_EQ(static_cast<double>(scale.GetValue()), 2.5);
    EXPECT_EQ(set.GetParameter(L"Flag").GetValue(), CValue(false));
    EXPECT_FALSE(set.GetParameter(L"Missing").IsValid());
    // A new scene has no option sets.
    EXPECT_EQ(Host::NewScene().GetProperties().GetCount(), 0);
    EXPECT_TRUE(Host::UnloadPlugin());
}

TEST(HalvexHost, HierarchyNamesAndFileBrowserScript) {
    Host::Reset();
    Model root = Application().GetActiveSceneRoot();
    // Builds root, arm and hand, each the parent of the next. The full name starts at the model,
    // so the root does not appear in it.
    X3DObject arm = root.AddModel(CRefArray(), L"arm");
    X3DObject hand = arm.AddNull(L"hand");
    EXPECT_EQ(hand.GetFullName(), CString(L"arm.hand"));
    EXPECT_EQ(X3DObject(hand.GetParent()), arm);

    CComAPIHandler toolkit;
    ASSERT_TRUE(toolkit.CreateInstance(L"Halvex.UIToolkit").Succeeded());
    CComAPIHandler browser = toolkit.GetObjectProperty(L"FileBrowser");
    ASSERT_TRUE(browser.IsValid());
    // Prepares the answer for one later dialog, since nobody is there to choose a file during a
    // test.
    CComAPIHandler::ScriptFileBrowser(L"/tmp/a.viz");
    browser.PutProperty(L"DialogTitle", CValue(L"Open"));
    CValue ignored;
    ASSERT_TRUE(browser.Call(L"ShowOpen", ignored).Succeeded());
    EXPECT_EQ(browser.GetProperty(L"FilePathName"), CValue(L"/tmp/a.viz"));
    ASSERT_TRUE(browser.Call(L"ShowSave", ignored).Succeeded());
    // The one prepared path was used up by ShowOpen, so the second dialog ends with an empty path
    // and does not repeat the old one.
    EXPECT_TRUE(browser.GetProperty(L"FilePathName").GetAsText().IsEmpty());
    ASSERT_EQ(CComAPIHandler::FileBrowserShows().size(), 2u);
    // Every show keeps the properties the browser had at that moment, which is how a test can
    // check the title a user would have seen.
    EXPECT_EQ(CComAPIHandler::FileBrowserShows()[0].at(L"DialogTitle"), CValue(L"Open"));
}

TEST(HalvexHost, TransformsAndPlayControl) {
    Host::Reset();
    X3DObject box = Application().GetActiveSceneRoot().AddPrimitive(L"Cube", L"box");
    Property local = box.GetLocalTransform();
    ASSERT_TRUE(local.IsValid());
    // A new object has scale 1 and position 0, the transform that changes nothing.
    EXPECT_EQ(local.GetParameterValue(L"sclx"), CValue(1.0));
    EXPECT_EQ(local.GetParameterValue(L"posy"), CValue(0.0));
    EXPECT_FALSE(local.GetParameter(L"posx").IsAnimated());
    Property play = Application().GetActiveProject().GetPlayControl();
    ASSERT_TRUE(play.IsValid());
    // These are the values of a freshly reset host, so code under test may count on them without
    // setting up a scene.
    EXPECT_EQ(play.GetParameterValue(L"Out"), CValue(100.0));
    EXPECT_EQ(play.GetParameterValue(L"Rate"), CValue(30.0));
    EXPECT_TRUE(play.GetParameter(L"Current").PutValue(CValue(12)).Succeeded());
    // The integer 12 that was put in reads back equal to the double 12.0.
    EXPECT_EQ(play.GetParameterValue(L"Current"), CValue(12.0));
}

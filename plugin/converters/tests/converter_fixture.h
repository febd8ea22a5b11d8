/*
 * Resets the host and builds a new manager before each test, so that tests start without each
 * other's nodes.
 */
#pragma once

// A fresh host and an SDK manager whose nodes are plug-in nodes.
#include <gtest/gtest.h>

#include "manager/kviz_sdk_manager.h"
#include "platform/halvex/halvex_host.h"
#include "plugin/converters/plugin_node.h"

class ConverterTest : public ::testing::Test {
protected:
    void SetUp() override {
        Halvex::Host::Reset();
        manager_ = std::make_unique<KVizSdkManager>();
        PluginNode::InstallFactory(*manager_);
        // Taken after the reset; a test that resets the host again has to fetch the root anew, as
        // a round trip does.
        root_ = Halvex::Application().GetActiveSceneRoot();
    }

    PluginNode* Node(const char* name, const Halvex::CRef& host = Halvex::CRef()) {
        PluginNode* node = PluginNode::Create(manager_.get(), name);
        if (node && host.IsValid()) node->SetHostRef(host, false);
        return node;
    }

    std::unique_ptr<KVizSdkManager> manager_;
    Halvex::Model root_;
};

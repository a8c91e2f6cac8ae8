// The phone's dialogs on the real engine and the private sound server: a started engine, and a
// working folder with the shipped config.xml, made current.
#pragma once

#include <filesystem>

#include "EngineFixture.h"
#include "PhoneTest.h"
#include "core/Config.h"

class PhoneEngineTest : public EngineTest {
protected:
    void SetUp() override
    {
        phoneApp();
        EngineTest::SetUp();
        ASSERT_EQ(engine.start(kUserAgent, account()), PJ_SUCCESS);
        ASSERT_TRUE(folder.isValid());
        previous = std::filesystem::current_path();
        std::filesystem::current_path(folder.path().toStdString());
        std::filesystem::copy_file(ZAVOLY_DEFAULT_CONFIG, "config.xml");
        config.setPath(u"config.xml");
        config.load();
    }
    void TearDown() override
    {
        engine.stopMicrophoneTest();
        std::filesystem::current_path(previous);
        EngineTest::TearDown();
    }

    libxmlInit xml;
    QTemporaryDir folder;
    std::filesystem::path previous;
    Config config;
};

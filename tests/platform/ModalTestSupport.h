#pragma once

// What the tests of modal windows share: a small resource module (strings,
// dialog templates, an icon, help topics) and a fixture that installs it,
// makes an application object, and ends any modal window that no callback
// expected, so that a fault fails the test instead of hanging it.

#include "framework/Resources.h"
#include "framework/WinApp.h"
#include "testing/ModalDriver.h"

#include <gtest/gtest.h>

#include <memory>

namespace test {

constexpr UINT IDS_PROMPT = 500;
constexpr UINT IDD_ABOUT = 100;
constexpr UINT IDD_CONNECT = 102;
constexpr UINT IDR_ICON = 128;
constexpr UINT IDR_FRAME = 130;
constexpr UINT ID_MAKE = 32771;
constexpr int IDC_HOST = 1000;
constexpr int IDC_CLEAR = 1003;
constexpr int IDC_PORT = 1004;
constexpr int IDC_HELP_BUTTON = 3;
constexpr DWORD HELP_CONNECT = 0x20066;
constexpr DWORD HELP_CONTENTS = 0x10000;

extern const RESOURCE_MODULE kModule;

class ModalTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    CWinApp* app = nullptr;

private:
    std::unique_ptr<CWinApp> m_ownApp;
    HINSTANCE m_savedModule = nullptr;
};

} // namespace test

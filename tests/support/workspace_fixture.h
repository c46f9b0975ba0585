#pragma once

#include "test_environment.h"
#include "workspace_view_controller.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace tavu::test {

// Spins the GLib main loop until `done` holds or `limit` passes; returns `done()`.
bool runUntil(const std::function<bool()>& done,
              std::chrono::milliseconds limit = std::chrono::seconds(30));

// Spins the main loop for `duration`, for checks that something does *not* happen.
void runFor(std::chrono::milliseconds duration);

// Runs `body` as the body of an async JavaScript function in the page and returns its
// result as JSON text (awaiting a returned promise); an exception gives "error: <message>".
std::string callJavaScript(WebKitWebView* view, const std::string& body);

// The app's alerts that are on screen: (heading, body) of every AdwMessageDialog.
std::vector<std::pair<std::string, std::string>> visibleAlerts();

// The server address the fixture stores before each test.
inline constexpr char kStoredServer[] = "https://studio.example";

// A real workspace controller in a real window on the test's X display.
class WorkspaceFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Creates the window and the controller and loads the start page.
    void start(WorkspaceViewController::Configuration configuration = {});
    // start() and wait for the first finished load.
    void startAndWaitUntilReady(WorkspaceViewController::Configuration configuration = {});

    std::string js(const std::string& body) { return callJavaScript(controller->webView(), body); }

    GtkWindow* window = nullptr;
    std::unique_ptr<WorkspaceViewController> controller;
};

} // namespace tavu::test

/*
 * Runs a REST client against a fake service and keeps one timeline of completions, toasts and
 * sign-outs, so a test can check which came and in what order. SetUp points the shared endpoints
 * and base URL at the fake service and TearDown puts the saved values back, since other tests in
 * the process use the same globals. A request goes through call(), which waits for the completion
 * and then a little longer, while recorder() and the tool's handlers append to the same list,
 * stamped by one clock.
 */
#pragma once

#include "api/api_base_url.h"
#include "api/f_network_tool.h"
#include "api/login_session.h"
#include "api/service_endpoints.h"
#include "store/defaults_fixture.h"
#include "support/fake_service.h"
#include "support/wait_until.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

// A REST client talking to the fake service over TLS on 127.0.0.1, with the
// user-facing side (toasts, sign-out) recorded instead of shown, and the
// preferences in a temporary store.
class ApiClientTest : public DefaultsFixture {
protected:
    struct Event {
        QString what;  // "completion", "toast:<text>", "signout"
        // Milliseconds since the clock started in SetUp, so the gap between two events can be
        // measured.
        qint64 atMs;
    };
    struct Result {
        // A count rather than a flag: a second completion of the same request shows up as 2.
        int completions = 0;
        FResponseStatus status = FResponseStatus::failure;
        std::optional<nlohmann::json> json;
        std::optional<QString> message;
    };

    void SetUp() override {
        DefaultsFixture::SetUp();
        ASSERT_TRUE(service.start());
        savedEndpoints = ServiceEndpoints::shared();
        savedBase = apiBaseURL();
        // Overwrites the shared endpoints, so the copies above must be taken first.
        service.configure(ServiceEndpoints::shared());
        apiBaseURL() = service.baseUrl();
        loginSession::clearSignedInUser();
        clock.start();
        tool.setHandlers({[this](const QString& text) { events.push_back({"toast:" + text, clock.elapsed()}); },
                          [this] { events.push_back({"signout", clock.elapsed()}); }});
    }

    void TearDown() override {
        ServiceEndpoints::shared() = savedEndpoints;
        apiBaseURL() = savedBase;
        DefaultsFixture::TearDown();
    }

    // The returned completion writes through a reference, so the result must outlive the request.
    FCompletion recorder(Result& result) {
        return [this, &result](FResponseStatus status, std::optional<nlohmann::json> json,
                               std::optional<QString> message) {
            ++result.completions;
            result.status = status;
            result.json = std::move(json);
            result.message = std::move(message);
            events.push_back({"completion", clock.elapsed()});
        };
    }

    // Waits for the completion, then long enough for any delayed toast.
    Result call(const QString& url, HTTPMethod method = HTTPMethod::get, const nlohmann::json& params = nullptr) {
        Result result;
        tool.request(url, method, params, recorder(result));
        EXPECT_TRUE(waitUntil([&] { return result.completions > 0; }, 10000)) << url.toStdString();
        settle();
        return result;
    }

    // Lets delayed toasts (0.25 s) and stray second completions show up.
    static void settle() { runEventLoopFor(400); }

    QStringList eventNames() const {
        QStringList names;
        for (const Event& e : events) names.append(e.what);
        return names;
    }

    const Event* findEvent(const QString& what) const {
        for (const Event& e : events) {
            // Gives the first match; the pointer goes stale once another event is appended to the
            // vector.
            if (e.what == what) return &e;
        }
        return nullptr;
    }

    FakeService service;
    FNetworkTool tool;
    std::vector<Event> events;
    QElapsedTimer clock;
    ServiceEndpoints savedEndpoints;
    QString savedBase;
};

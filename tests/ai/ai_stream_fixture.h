/*
 * Gives tests a fake answer service and a builder for its stream lines. SetUp saves the shared
 * endpoints before handing them to the fake, and TearDown releases held streams, then resets the
 * inactivity timeout and the endpoints so that neither carries over into the next test.
 */
#pragma once

#include "ai/stream_model.h"
#include "ai/streaming_client.h"
#include "store/defaults_fixture.h"
#include "api/login_session.h"
#include "api/service_endpoints.h"
#include "support/fake_service.h"
#include "support/wait_until.h"

#include <QThread>

#include <nlohmann/json.hpp>

#include <mutex>

// One line of the answer stream carrying `piece`.
inline QByteArray answerLine(const QString& piece, const QByteArray& ending = "\n") {
    // dump() escapes quotes and newlines, so a piece cannot split the line: a gives data:
    // {"data":{"content":"a"}}.
    const nlohmann::json object = {{"data", {{"content", piece.toStdString()}}}};
    return "data: " + QByteArray::fromStdString(object.dump()) + ending;
}

// The preferences in a temporary store and the answer host on the TLS fake.
class AiStreamTest : public DefaultsFixture {
protected:
    void SetUp() override {
        DefaultsFixture::SetUp();
        ASSERT_TRUE(service.start());
        savedEndpoints = ServiceEndpoints::shared();
        service.configure(ServiceEndpoints::shared());
        loginSession::clearSignedInUser();
    }
    void TearDown() override {
        service.releaseStreams();
        StreamingClient::setInactivityTimeoutMs(60000);
        ServiceEndpoints::shared() = savedEndpoints;
        DefaultsFixture::TearDown();
    }

    FakeService service;
    ServiceEndpoints savedEndpoints;
};

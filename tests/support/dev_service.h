#pragma once

#include <QString>

#include "fake_speech_service.h"

class FakeService;

// A plausible data set of the service on a FakeService, so that the app can
// be run and clicked through without the real service: one server line,
// language lists, one server node, feature switches, contacts, a version with
// no update, a captcha page that passes on a click, text translation that
// echoes, speech keys for the scripted speech engine, polishing, picture and
// document translation (dev_translation.h), one demo account that can sign in
// by password, sign-in by SMS or e-mail code (codes are printed on standard
// output; an unknown number or address becomes a new account), registration
// by account and image code or by phone, the password reset by SMS code (SMS
// codes for these need no captcha; new passwords hold until the server
// stops), the customer-service chat page, and the AI
// interview's lists and answer stream (a short canned answer for a signed-in
// user, piece by piece), the AI chat stream (a conversation id, then canned
// pieces 80 ms apart) and its report. The other AI services are refused with
// a message that says so.
struct DevAccount {
    QString account = QStringLiteral("demo");
    QString password = QStringLiteral("demo1234");
    QString nickName = QStringLiteral("演示用户");
    // The page variant of the profile; "E" shows the first-run guide at the
    // first start of a day.
    QString pageVariant;
};

// Installs the handlers on `service`; tokens issued by the login stay valid
// for the life of the service.
void installDevServiceData(FakeService& service, const DevAccount& account);

// What the live interpretation pages ask of the service: a speech key (the
// speech engine is the app's scripted one, so any key serves), a key of the
// service's own recognition socket, and polishing that visibly changes the
// sentence. Any other path with "token" stays refused.
void installDevInterpretationData(FakeService& service);

// Speech keys ("/api/SecretKey/GetTokenV2"): `key` and `region` as they
// are, valid for nine minutes. The key is not enciphered: an app that has no
// deciphering key configured takes it as sent.
void installDevSpeechKeys(FakeService& service, const QString& key, const QString& region);

// What the local speech service says in the demo: a few sentences in Chinese
// and English with their translations, in turn, one for each sentence the
// microphone's level shows, answered as the service answers.
FakeSpeechService::Script devSpeechScript();

// What the account page's tools ask of the service: the site address
// ("WEBSITE"), four business contacts ("CONTACT"), the avatar picture, the
// customer-service QR picture ("/clqrcode.jpg"), feedback picture uploads and
// feedback messages.
void installDevAccountData(FakeService& service);

// Three banners with pictures served by `service` itself: kind 1 (opens the
// product web site), kind 11 (opens the customer-service chat) and kind 3
// (does nothing).
void installDevBanners(FakeService& service);

// Announces a release newer than any build ("99.0.0") that the automatic
// checks may show, forced when `forced` (the alert cannot be closed and
// copying its link quits the app).
void installDevUpdateAnnouncement(FakeService& service, bool forced);

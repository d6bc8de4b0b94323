#pragma once

#include "common/qstring_json.h"
#include "store/defaults.h"

#include <QString>

// One server node of the speech and translation services.
//
// `key` is the deciphered key. In the stored form "key" holds the key as the
// service delivered it (enciphered), so no speech key sits in the clear in the
// preferences; decoding deciphers it again.
struct SecretListModel {
    QString area;
    QString enName;
    int isHeight = 0; // group on the server-node page
    QString key;
    QString name;
    int platform = 0;
    int target = 0; // 1: used by the text-translation callers
    int local = 0;  // not 0: the second text-translation host

    // The key as delivered; empty for an entry made in code, whose key is then
    // enciphered when stored.
    QString cipherKey;

    // Reads one element of a node-list reply and deciphers its "key".
    static SecretListModel fromJson(const nlohmann::json& element);

    bool operator==(const SecretListModel&) const = default;

    // The secret list's owner, for a store made again from a damaged file:
    // a text is one of its elements where it is an object with a node's
    // "key" and "target".
    static Defaults::ListOwner listOwner();
};

void to_json(nlohmann::json& j, const SecretListModel& model);
void from_json(const nlohmann::json& j, SecretListModel& model);

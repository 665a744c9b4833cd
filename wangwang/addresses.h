// Every network address of the program. Each base (scheme, host, optional
// port) can be overridden by an environment variable, for tests and for users
// behind a mirror: QILU_WANGWANG_URL, QILU_TAOBAO_URL, QILU_MAKER_URL.
#pragma once

#include <QByteArray>
#include <QString>

QString wangwangBaseUrl();  // presence and contact service
QString taobaoBaseUrl();    // member profile pages
QString makerBaseUrl();     // version file, home page, group page

// Presence request for a customer's ID (GBK bytes percent-encoded).
QByteArray presenceAddress(const QString& wangwangId);
// The same on a base read once, for many IDs in a row.
QByteArray presenceAddressOn(const QByteArray& base, const QString& wangwangId);
// Loaded in the hidden browser to open a conversation (ID as UTF-8 escapes).
QString contactAddress(const QString& wangwangId);
// The customer's Taobao member profile (ID as GBK escapes).
QString profileAddress(const QString& wangwangId);
QByteArray versionFileAddress();
QString makerHomePageAddress();
QString makerGroupPageAddress();

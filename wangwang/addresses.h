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
QByteArray versionFileAddress();
QString makerHomePageAddress();
QString makerGroupPageAddress();

// Moving in: after the user chose an empty server database in "数据位置…",
// the customers and settings of the file in use may be copied into it, as
// "jetdb copy" does: with a progress window that can be cancelled, all or
// nothing (one transaction on the server), and the result said.
#pragma once

#include <QString>

class QWidget;

// Offers the copy when the server database holds no customers and the file
// holds some; does nothing otherwise. Asks first, then copies and says how
// it went. True when the customers were copied.
bool offerCopyToServer(const QString& filePath, const QString& serverAddress, QWidget* parent);

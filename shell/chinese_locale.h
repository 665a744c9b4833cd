// The program speaks Chinese whatever the machine's locale: Qt's own texts
// (standard buttons 确定/取消/是/否, the calendar's month and day names) come
// from Qt's Chinese translation, and dates and numbers follow the Chinese
// locale.
#pragma once

class QCoreApplication;

// Call once, after the application object exists and before any window is
// made (widgets take the default locale when they are created). Returns
// whether Qt's translation was found; without it the standard buttons stay
// in English and everything else still works.
bool useChineseThroughout(QCoreApplication& app);

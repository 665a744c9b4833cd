#include "presence.h"

#include "addresses.h"

#include <QFile>

using namespace Qt::StringLiterals;

// The resource lives in a static library, where nothing else would pull its
// registration in. Q_INIT_RESOURCE must be used outside any namespace.
static void initWangwangResource() {
    Q_INIT_RESOURCE(wangwang);
}

QString presenceText(Presence p) {
    switch (p) {
    case Presence::Online: return u"在线"_s;
    case Presence::Offline: return {};
    case Presence::Unknown: break;
    }
    return u"未知"_s;
}

QString presencePendingText() {
    return u"…"_s;
}

const QByteArray& offlineBadgeImage() {
    static const QByteArray image = [] {
        initWangwangResource();
        QFile file(u":/wangwang/offline_badge.gif"_s);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    return image;
}

bool isOfflineBadge(const QByteArray& body) {
    const QByteArray& badge = offlineBadgeImage();
    return !badge.isEmpty() && body == badge;
}

namespace {

// Walks the blocks of a GIF. Every length comes from the body itself, so each
// step checks that the bytes it is about to skip are really there.
class GifWalker {
public:
    explicit GifWalker(const QByteArray& bytes) : bytes_(bytes) {}

    bool walk() {
        if (!header() || !skipColourTable(byteAt(10))) return false;
        bool sawImage = false;
        while (pos_ < bytes_.size()) {
            switch (byteAt(pos_++)) {
            case 0x21:  // extension: label, then data sub-blocks
                if (!skip(1) || !skipSubBlocks()) return false;
                break;
            case 0x2C:  // image descriptor, optional local colour table, LZW code size, data
                if (!has(9)) return false;
                {
                    const int packed = byteAt(pos_ + 8);
                    pos_ += 9;
                    if (!skipColourTable(packed) || !skip(1) || !skipSubBlocks()) return false;
                }
                sawImage = true;
                break;
            case 0x3B:  // trailer: the picture ends here, and so must the body
                return sawImage && pos_ == bytes_.size();
            default:
                return false;
            }
        }
        return false;  // ran out before the trailer
    }

private:
    int byteAt(qsizetype at) const { return uchar(bytes_[at]); }
    bool has(qsizetype n) const { return bytes_.size() - pos_ >= n; }
    bool skip(qsizetype n) {
        if (!has(n)) return false;
        pos_ += n;
        return true;
    }

    bool header() {
        if (bytes_.size() < 13) return false;
        if (!bytes_.startsWith("GIF87a") && !bytes_.startsWith("GIF89a")) return false;
        pos_ = 13;  // signature, version, logical screen descriptor
        return true;
    }

    // The colour table flag and size sit in the same bits of the screen and
    // image descriptors' packed bytes.
    bool skipColourTable(int packed) {
        if (!(packed & 0x80)) return true;
        return skip(qsizetype(3) << ((packed & 0x07) + 1));
    }

    bool skipSubBlocks() {
        while (has(1)) {
            const int length = byteAt(pos_++);
            if (length == 0) return true;
            if (!skip(length)) return false;
        }
        return false;
    }

    const QByteArray& bytes_;
    qsizetype pos_ = 0;
};

}  // namespace

bool isCompleteGif(const QByteArray& body) {
    return GifWalker(body).walk();
}

Presence presenceFromAnswer(const FetchResult& answer) {
    const bool answered = answer.completed && answer.httpStatus >= 200 && answer.httpStatus < 300;
    // A maintenance page, a picture cut off part-way or anything else that is
    // not a whole picture says nothing about the customer.
    if (!answered || !isCompleteGif(answer.body)) return Presence::Unknown;
    return isOfflineBadge(answer.body) ? Presence::Offline : Presence::Online;
}

Presence checkPresenceDetailed(const QString& wangwangId) {
    return presenceFromAnswer(fetchUrlDetailed(presenceAddress(wangwangId)));
}

QString checkPresence(const QString& wangwangId) {
    return presenceText(checkPresenceDetailed(wangwangId));
}

#include "ui/text1252.h"

#include <QFile>

#include "model/codepage.h"

namespace kestrel {

QString fromBytes(const std::string& bytes)
{
    // Filled in place: appending character by character was most of the cost of showing a
    // large build's messages.
    QString s(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    QChar* out = s.data();
    for (char c : bytes)
        *out++ = QChar(windows1252CodePoint(static_cast<unsigned char>(c)));
    return s;
}

std::string toBytes(const QString& text)
{
    std::string out;
    out.reserve(static_cast<std::size_t>(text.size()));
    for (QChar qc : text) {
        const int b = windows1252Byte(qc.unicode());
        out.push_back(b < 0 ? '?' : static_cast<char>(b));
    }
    return out;
}

QString fileNameFromBytes(const std::string& name)
{
    return QFile::decodeName(QByteArray::fromStdString(name));
}

std::string fileNameToBytes(const QString& name) { return QFile::encodeName(name).toStdString(); }

// A text as a picture may carry it: every control character (XML forbids nearly all of them)
// becomes '?', the code page's replacement, except the CR LF pairs that separate a label's
// lines.
std::string printableLabel(const std::string& text)
{
    std::string out = text;
    for (std::size_t k = 0; k < out.size(); ++k) {
        const unsigned char c = static_cast<unsigned char>(out[k]);
        if (c == '\r' && k + 1 < out.size() && out[k + 1] == '\n') {
            ++k;
            continue;
        }
        if (c < 0x20 || c == 0x7F)
            out[k] = '?';
    }
    return out;
}

}  // namespace kestrel

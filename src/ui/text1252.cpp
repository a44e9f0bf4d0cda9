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

}  // namespace kestrel

#pragma once
// Text values of the model are Windows-1252 bytes. The UI shows them through a lossless
// byte-to-character mapping: the bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D, which have no character
// in that code page, map to U+0081 etc., so every byte string survives a round trip.

#include <QString>
#include <string>

namespace kestrel {

QString fromBytes(const std::string& bytes);

// The inverse of fromBytes. A character outside the code page (typed or pasted by the user)
// becomes '?', the code page's own replacement.
std::string toBytes(const QString& text);

// File names are not map text: they are bytes in the file system's encoding, and only these two
// functions convert them, in either direction.
QString fileNameFromBytes(const std::string& name);
std::string fileNameToBytes(const QString& name);

// A label's bytes as a picture may carry them: every control character becomes '?', except
// the CR LF pairs between a label's lines.
std::string printableLabel(const std::string& text);

}  // namespace kestrel

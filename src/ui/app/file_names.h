// File names between the system's bytes and Qt's strings. A name on this
// system is bytes, and one that is not UTF-8 (a CP932 name from Windows media,
// say) loses its bytes in QFile::decodeName. Here every byte that is not part
// of a UTF-8 sequence becomes a lone surrogate U+DC80..U+DCFF, which no UTF-8
// text decodes to, and turns back into the same byte: any name survives the
// round trip. A name held this way must reach the system through NameBytes,
// never through Qt's own file classes.
#pragma once
#include <QString>
#include <string>

QString NameFromBytes(const std::string& bytes);
std::string NameBytes(const QString& name);
// The name made absolute against the working folder and cleaned of "." and
// "..", on the name's own characters.
QString AbsoluteName(const QString& name);

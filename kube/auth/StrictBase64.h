// Strict Base64: the standard alphabet with "=" padding to a multiple of four characters
// and nothing else. Any other character, line breaks and spaces included, makes the text
// undecodable. Used for kubeconfig "-data" fields and PEM bodies.
//
//   std::optional<QByteArray> der = decodeStrictBase64(body);   // nothing when not Base64
#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace tolvik {

[[nodiscard]] std::optional<QByteArray> decodeStrictBase64(QByteArrayView text);

} // namespace tolvik

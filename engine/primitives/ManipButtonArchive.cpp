// The stored form of the manipulator button (class version 1): the sprite part, "UserData",
// "IsToggleButton", "buttonUncheckedTexture", "buttonCheckedTexture" and "states". "states" holds the
// state icons as a JSON object ({"0": path, "1": path}) in Qt's binary JSON form. Those bytes contain
// zero bytes, which cereal's JSON reader would cut a string at, so a JSON archive carries them in base64;
// a binary archive carries them as they are. The button's state and its state sprite are not stored.

#include "primitives/ManipButton.h"

#include "base/VelloxLogging.h"
#include "serialization/ArchiveInstantiation.h"
#include "serialization/StoredClassVersion.h"

#include <cereal/types/base_class.hpp>
#include <cereal/types/polymorphic.hpp>
#include <cereal/types/string.hpp>

#include <QBinaryJson>
#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <string>

namespace LibVellox {

namespace {

QJsonObject statesObject(const QMap<int, QString> &states)
{
    QJsonObject object;
    for (auto it = states.cbegin(); it != states.cend(); ++it)
        object.insert(QString::number(it.key()), it.value());
    return object;
}

// Bytes that are no valid binary JSON give no icons. Keys are read as decimal numbers (anything else
// as state 0); of two keys naming one state, the later in key order wins.
QMap<int, QString> statesFrom(const QByteArray &binaryJson)
{
    const QJsonObject object = QBinaryJson::fromBinaryData(binaryJson, QBinaryJson::Validate).object();
    QMap<int, QString> states;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        states.insert(it.key().toInt(), it.value().toString());
    return states;
}

template<class Archive> constexpr bool isJson = cereal::traits::is_text_archive<Archive>::value;

std::string toStored(const QString &text)
{
    return text.toStdString();
}

QString fromStored(const std::string &text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace

template<class Archive> void ManipButton::save(Archive &archive, std::uint32_t) const
{
    archive(cereal::base_class<Sprite>(this), cereal::make_nvp("UserData", m_userData),
        cereal::make_nvp("IsToggleButton", m_isToggleButton),
        cereal::make_nvp("buttonUncheckedTexture", toStored(m_buttonUncheckedTexture)),
        cereal::make_nvp("buttonCheckedTexture", toStored(m_buttonCheckedTexture)));

    const QJsonDocument states(statesObject(m_stateTextures));
    qCDebug(velloxLoggingCategory) << "serialized button: " << states.toJson(QJsonDocument::Indented);
    QByteArray bytes = QBinaryJson::toBinaryData(states);
    if constexpr (isJson<Archive>)
        bytes = bytes.toBase64();
    archive(cereal::make_nvp("states", bytes.toStdString()));
}

template<class Archive> void ManipButton::load(Archive &archive, std::uint32_t version)
{
    checkStoredVersion<ManipButton>(version, "ManipButton");
    std::string unchecked;
    std::string checked;
    std::string states;
    archive(cereal::base_class<Sprite>(this), cereal::make_nvp("UserData", m_userData),
        cereal::make_nvp("IsToggleButton", m_isToggleButton), cereal::make_nvp("buttonUncheckedTexture", unchecked),
        cereal::make_nvp("buttonCheckedTexture", checked), cereal::make_nvp("states", states));
    // Only the fields: the image shown changes at the next state change or setButtonTextures.
    m_buttonUncheckedTexture = fromStored(unchecked);
    m_buttonCheckedTexture = fromStored(checked);

    QByteArray bytes(states.data(), qsizetype(states.size()));
    if constexpr (isJson<Archive>) {
        auto decoded = QByteArray::fromBase64Encoding(bytes, QByteArray::AbortOnBase64DecodingErrors);
        bytes = decoded ? *decoded : QByteArray();
    }
    m_stateTextures = statesFrom(bytes);
}

VELLOX_INSTANTIATE_VERSIONED_ARCHIVE_FUNCTIONS(ManipButton)

} // namespace LibVellox

VELLOX_REGISTER_ARCHIVE_CLASS(ManipButton)
CEREAL_REGISTER_DYNAMIC_INIT(vellox_manip_button)

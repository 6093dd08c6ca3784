#pragma once

#include "render/Sprite.h"

#include <cstdint>
#include <string>

namespace LibVellox {

// The text label of older scene files. It draws nothing; the owners that held one convert it into a
// BasicTextVersioned while they load. One left in a tree is saved back in its own form.
class BasicText : public Sprite
{
    Q_OBJECT

public:
    // Made by loading.
    BasicText();

    int type() const override;
    bool isPersistent() const override;

    const std::string &text() const { return m_text; }
    std::int32_t textSize() const { return m_textSize; }
    std::int32_t textDPI() const { return m_textDPI; }

    // The sprite part, then "TextString", "TextSize" and "TextDPI" (signed); no class version of its own.
    template<class Archive> void save(Archive &archive) const;
    template<class Archive> void load(Archive &archive);

private:
    std::string m_text;
    std::int32_t m_textSize = 0;
    std::int32_t m_textDPI = 0;
};

} // namespace LibVellox

#include "ArchiveTestSupport.h"

#include "layers/ContentLayer.h"
#include "primitives/MagnifierLoupe.h"
#include "primitives/ManipButton.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace LibVellox;

TEST(PrimitiveArchiveTest, ButtonsAndLoupesAreNeverSavedNorCountAsChanges)
{
    auto layer = std::make_shared<ContentLayer>();
    layer->clearDirty();
    layer->addChild(std::make_shared<ManipButton>());
    layer->addChild(std::make_shared<MagnifierLoupe>());
    EXPECT_TRUE(layer->isClean());

    const std::string json = ArchiveTest::toJson(std::shared_ptr<SceneElement>(layer));
    EXPECT_EQ(json.find("ManipButton"), std::string::npos);
    EXPECT_EQ(json.find("MagnifierLoupe"), std::string::npos);
    // Not a byte more than an empty layer.
    EXPECT_EQ(ArchiveTest::toBinary(std::shared_ptr<SceneElement>(layer)).size(),
        ArchiveTest::toBinary(std::shared_ptr<SceneElement>(std::make_shared<ContentLayer>())).size());
}

/*
 * Checks what happens to a ProportionControlPoint on its way through an archive: the text its
 * loading writes to standard error, the state it comes back with, and the class name and version
 * it is stored under. The tests build handles in code, write them with the ArchiveTest helpers
 * through SceneElement pointers and read them back, so the class has to be found again by its
 * stored name. A helper that swaps file descriptor 2 for a temporary file catches the text.
 */
#include "ArchiveTestSupport.h"
#include "GuideTestSupport.h"

#include "guides/ProportionControlPoint.h"
#include "primitives/ControlPointVersioned.h"
#include "scene/ElementType.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

using namespace LibVellox;

namespace {

// Everything written to file descriptor 2 while run() runs.
template<class Fn> std::string standardErrorOf(Fn &&run)
{
    char path[] = "/tmp/proportion-control-point-XXXXXX";
    const int file = mkstemp(path);
    if (file < 0)
        throw std::runtime_error("no temporary file");
    // Flushing before the swap keeps text buffered earlier out of the capture; the flush after
    // run() brings its own text into the file before descriptor 2 is put back.
    std::fflush(stderr);
    const int saved = dup(2);
    dup2(file, 2);
    run();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);

    std::string text;
    // The duplicated descriptor shares its offset with this one, so writing has left it at the end
    // of the file.
    lseek(file, 0, SEEK_SET);
    char buffer[256];
    for (ssize_t n = read(file, buffer, sizeof buffer); n > 0; n = read(file, buffer, sizeof buffer))
        text.append(buffer, std::size_t(n));
    close(file);
    unlink(path);
    return text;
}

std::shared_ptr<SceneElement> holderOfTwo()
{
    auto holder = std::make_shared<ControlPointVersioned>(9);
    for (const int data : { 3, 5 }) {
        auto handle = std::make_shared<ProportionControlPoint>(data);
        handle->setPosition(Vector2(float(data), 1.0f));
        handle->setParentElement(holder.get(), true);
    }
    return holder;
}

} // namespace

TEST(ProportionControlPointTest, LoadingAnnouncesEachHandleOnStandardError)
{
    // Made with a user data value: silent.
    EXPECT_EQ(standardErrorOf([] { ProportionControlPoint quiet(2); }), "");

    const std::string json = ArchiveTest::toJson(holderOfTwo());
    std::shared_ptr<SceneElement> loaded;
    EXPECT_EQ(standardErrorOf([&] { ArchiveTest::fromJson(json, loaded); }), "called!!called!!");
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->childCount(), 2u);
    const int expected[] = { 3, 5 };
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const auto handle = std::dynamic_pointer_cast<ProportionControlPoint>(loaded->children()[i]);
        ASSERT_TRUE(handle);
        EXPECT_EQ(handle->userData, expected[i]);
        // The handle reports the type of ControlPointVersioned, so it is the cast above, not
        // type(), that proves the right class was made.
        EXPECT_EQ(handle->type(), ElementType::ControlPointVersioned);
        EXPECT_TRUE(near(handle->position(), Vector2(float(expected[i]), 1.0f)));
        EXPECT_FALSE(handle->isSelectable());
    }
}

TEST(ProportionControlPointTest, RoundTripKeepsTheTypeNameAndVersion)
{
    auto handle = std::make_shared<ProportionControlPoint>(4);
    handle->setVisible(false);
    // Hiding has no effect on this class: the handle still reports itself visible.
    EXPECT_TRUE(handle->isVisible());
    const std::shared_ptr<SceneElement> element = handle;

    const std::string json = ArchiveTest::toJson(element);
    const ArchiveTest::Json document(json);
    EXPECT_STREQ(document.at({ "value", "polymorphic_name" }).GetString(), "LibVellox::ProportionControlPoint");
    EXPECT_EQ(document.at(ArchiveTest::storedMember("cereal_class_version")).GetUint(), 0u);
    EXPECT_EQ(document.at(ArchiveTest::storedMember("value0"))["UserData"].GetInt(), 4);

    for (const bool binary : { false, true }) {
        SCOPED_TRACE(binary ? "binary" : "JSON");
        std::shared_ptr<SceneElement> loaded;
        // The capture only keeps the announcement out of the test's output; its text is dropped.
        standardErrorOf([&] { loaded = ArchiveTest::roundTrip(element, binary); });
        const auto back = std::dynamic_pointer_cast<ProportionControlPoint>(loaded);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->userData, 4);
        const ArchiveTest::Json again(ArchiveTest::toJson(loaded));
        EXPECT_STREQ(again.at({ "value", "polymorphic_name" }).GetString(), "LibVellox::ProportionControlPoint");
        EXPECT_EQ(again.at(ArchiveTest::storedMember("cereal_class_version")).GetUint(), 0u);
    }
}

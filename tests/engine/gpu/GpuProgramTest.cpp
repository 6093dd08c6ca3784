/*
 * Checks that the shader library's programs link and take the expected vertex attributes, that
 * uniforms are sent again just when their cached value is out of date, and that missing uniforms
 * and broken shaders are handled without disturbing GL. Caches live in the program objects, so
 * tests first bind or draw once to fill them and then record a repeat with a GlCallTrace. Log
 * output is checked through MessageCapture.
 */
#include "GpuTestFixture.h"

#include "gpu/BufferObject.h"
#include "gpu/GpuProgram.h"
#include "gpu/GraphicsShaders.h"
#include "gpu/RenderBuffer.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

class GpuProgramTest : public GpuTestFixture
{
};

// Searching backwards from position 0 can match at the start alone, so this is a prefix test. It
// takes in glUniform4f, glUniform2fv and glUniformMatrix4fv alike, but not glUseProgram.
int uniformCalls(const GlCallTrace &trace)
{
    int n = 0;
    for (const GlCall &call : trace.calls)
        n += call.name.rfind("glUniform", 0) == 0 ? 1 : 0;
    return n;
}

} // namespace

TEST_F(GpuProgramTest, AllSeventeenProgramsCompileAndLink)
{
    GraphicsShaders &library = *device().shaders;
    struct Case
    {
        const char *name;
        GpuProgram *program;
        // Bit n stands for vertex attribute n. 1 is position alone, 5 = 1 + 4 adds attribute 2,
        // and 61 = 1 + 4 + 8 + 16 + 32 adds attributes 2 to 5, the set the spline layout fills.
        std::uint32_t mask;
    };
    const Case cases[] = {
        { "textured", library.texturedProgram, 5 },
        { "textured fast", library.texturedFastProgram, 5 },
        { "solid", library.solidProgram, 1 },
        { "stroke", library.strokeProgram, 5 },
        { "stroke dashed", library.strokeDashedProgram, 5 },
        { "stroke spline", library.strokeSplineProgram, 61 },
        { "stroke spline dashed", library.strokeSplineDashedProgram, 61 },
        { "mouth shadow", library.mouthShadowProgram, 61 },
        { "edges", library.edgesProgram, 5 },
        { "magnifier", library.magnifierProgram, 5 },
        { "whitening", library.whiteningProgram, 5 },
        { "smudge", library.smudgeProgram, 61 },
        { "horizontal blur", library.horizontalBlurProgram, 5 },
        { "vertical blur", library.verticalBlurProgram, 5 },
        { "edge alpha fade", library.edgeAlphaFadeProgram, 5 },
        { "lens distortion", library.lensDistortProgram, 5 },
        { "texture mix", library.textureMixProgram, 5 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.program, nullptr);
        EXPECT_TRUE(c.program->isLinked());
        EXPECT_NE(c.program->programId, 0u);
        EXPECT_EQ(c.program->attributeMask, c.mask);
    }
    // The uniforms the draws rely on.
    EXPECT_GE(library.texturedProgram->globalColorLocation, 0);
    // -1 is GL's answer for a uniform the program does not have; the setters rely on it to skip
    // the call.
    EXPECT_EQ(library.texturedFastProgram->globalColorLocation, -1);
    EXPECT_GE(library.textureMixProgram->texLocations[3], 0);
    EXPECT_GE(library.whiteningProgram->param0Location, 0);
    EXPECT_GE(library.strokeDashedProgram->dashedLocation, 0);
    EXPECT_GE(library.strokeSplineProgram->paramLocations[1], 0);
    EXPECT_GE(library.mouthShadowProgram->fadeParamLocation, 0);
    EXPECT_GE(library.smudgeProgram->texLocations[1], 0);
}

TEST_F(GpuProgramTest, UniformsAreSentOnlyWhenTheyChange)
{
    GpuDevice &d = device();
    std::unique_ptr<RenderBuffer> target(RenderBuffer::createColor(4, 4));
    std::unique_ptr<BufferObject> quad = makeQuadBuffer();
    d.bindRenderBuffer(target.get());
    d.bindBufferObject(quad.get());
    d.color = 0x80402010u;
    // This draw runs without a trace to bind the program and fill its caches for matrix and
    // colour, so that the next one has nothing but the draw itself to send.
    d.shaders->drawArraysSolid(GL_TRIANGLE_STRIP, 0, 4);

    GlCallTrace trace;
    d.setCallTrace(&trace);
    d.shaders->drawArraysSolid(GL_TRIANGLE_STRIP, 0, 4);
    EXPECT_EQ(uniformCalls(trace), 0) << trace.toString();
    EXPECT_EQ(trace.count("glUseProgram"), 0);
    EXPECT_EQ(trace.count("glDrawArrays"), 1);

    // The same world matrix again is a new revision: pvw goes up once.
    trace.clear();
    // The program compares revisions, not matrix contents, so even an unchanged matrix leads to
    // one upload. The second draw finds the revision already taken over.
    d.setWorldMatrix(d.world);
    d.shaders->drawArraysSolid(GL_TRIANGLE_STRIP, 0, 4);
    d.shaders->drawArraysSolid(GL_TRIANGLE_STRIP, 0, 4);
    EXPECT_EQ(trace.count("glUniformMatrix4fv"), 1);

    // A new colour is sent once.
    trace.clear();
    // Differs from the previous colour in the last digit alone, enough to make the packed values
    // unequal. The total of one uniform call also shows that the matrix is not sent along.
    d.color = 0x80402011u;
    d.shaders->drawArraysSolid(GL_TRIANGLE_STRIP, 0, 4);
    d.shaders->drawArraysSolid(GL_TRIANGLE_STRIP, 0, 4);
    d.setCallTrace(nullptr);
    EXPECT_EQ(trace.count("glUniform4f"), 1);
    EXPECT_EQ(uniformCalls(trace), 1);
}

TEST_F(GpuProgramTest, BindAfterResetRecordsWithoutUseProgramWhenGlHasIt)
{
    GpuDevice &d = device();
    StandardShader *program = d.shaders->solidProgram;
    program->bind();
    // Clears the device's note of the current program while GL goes on using it, so the two
    // disagree until the next bind.
    d.resetState();
    EXPECT_EQ(currentGpuProgram, nullptr);

    GlCallTrace trace;
    d.setCallTrace(&trace);
    program->bind();
    EXPECT_EQ(trace.count("glUseProgram"), 0);
    EXPECT_EQ(currentGpuProgram, program);
    // A different program does need the call, which shows that the zero above was not simply a
    // trace that misses glUseProgram.
    d.shaders->texturedProgram->bind();
    d.setCallTrace(nullptr);
    EXPECT_EQ(trace.count("glUseProgram"), 1);
}

TEST_F(GpuProgramTest, SettersWithoutTheirUniformDoNothing)
{
    GpuDevice &d = device();
    StandardShader *fast = d.shaders->texturedFastProgram; // has no "globalColor"
    fast->bind();
    GlCallTrace trace;
    d.setCallTrace(&trace);
    // GL would quietly ignore a uniform sent to location -1, so an error check could not tell the
    // difference; the empty trace can.
    fast->setColor(0x12345678u);
    fast->sendParam0(0.25f);
    d.setCallTrace(nullptr);
    EXPECT_TRUE(trace.calls.empty()) << trace.toString();
}

TEST_F(GpuProgramTest, ParameterCachesCompareTheComponentsSent)
{
    GpuDevice &d = device();
    StandardShader *whitening = d.shaders->whiteningProgram; // "param0" is a vec2
    whitening->bind();
    GlCallTrace trace;
    d.setCallTrace(&trace);
    // Fills just the first cached component. The pair that follows has the same 0.5 in front, so a
    // cache comparing one component would wrongly skip it; comparing both finds 0.7 and sends.
    whitening->sendParam0(0.5f);
    const float pair[2] = { 0.5f, 0.7f };
    whitening->sendParam0(pair, 2); // the second component differs from the cache
    whitening->sendParam0(pair, 2);
    d.setCallTrace(nullptr);
    drainGlErrors(); // one float into a vec2 is refused by GL; only the cache is under test here
    EXPECT_EQ(trace.count("glUniform1fv"), 1);
    EXPECT_EQ(trace.count("glUniform2fv"), 1);

    StrokeShader *dashed = d.shaders->strokeDashedProgram;
    dashed->bind();
    trace.clear();
    d.setCallTrace(&trace);
    dashed->setDashed(16.0f, 8.0f);
    dashed->setDashed(16.0f, 8.0f);
    dashed->setDepth(0.5f);
    dashed->setDepth(0.5f); // depth is never cached
    d.setCallTrace(nullptr);
    const std::vector<GlCall> sent = trace.named("glUniform2fv");
    ASSERT_EQ(sent.size(), 1u);
    // Argument 0 is the uniform's location; the dash values follow it.
    EXPECT_EQ(sent[0].args[1], 16.0);
    EXPECT_EQ(sent[0].args[2], 8.0);
    EXPECT_EQ(trace.count("glUniform1f"), 2);
    // Uniform values stay in the program after the test, so the dash pattern is returned to zero
    // for later users of this shared program.
    dashed->setDashed(0.0f, 0.0f);
}

TEST_F(GpuProgramTest, MissingUniformWarnsUnlessQuiet)
{
    GpuDevice &d = device();
    MessageCapture capture;
    // The flag silences the warning but not the result, which is -1 either way. The quiet lookup
    // comes first, while an empty capture can still prove its silence.
    EXPECT_EQ(d.shaders->solidProgram->uniformLocation("noSuchUniform", true), -1);
    EXPECT_TRUE(capture.messages.empty());
    EXPECT_EQ(d.shaders->solidProgram->uniformLocation("noSuchUniform", false), -1);
    EXPECT_TRUE(capture.contains(QStringLiteral("WARNING: Cannot find uniform noSuchUniform in shader %1")
                                     .arg(d.shaders->solidProgram->programId)));
}

// A broken shader is reported with GL's own explanation, and its program draws nothing without GL errors.
TEST_F(GpuProgramTest, BrokenShadersAreLoggedAndNeverDraw)
{
    GpuDevice &d = device();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString brokenPath = folder.filePath("Broken.fsh");
    QFile broken(brokenPath);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // The undeclared identifier is quoted in the compiler's message, which is how the log check
    // recognises GL's own explanation.
    broken.write("#version 330 core\nout vec4 fragColor;\nvoid main() { fragColor = undefinedThing; }\n");
    // Closing flushes the text to disk before the shader is read back by path.
    broken.close();
    // Never created, so reading it fails before anything can be compiled.
    const QString missingPath = folder.filePath("Missing.fsh");

    struct Case
    {
        const char *name;
        QString fragmentPath;
        QString expectedLog;
    };
    const Case cases[] = {
        { "does not compile", brokenPath, "undefinedThing" },
        { "cannot be read", missingPath, "Errors in shader >> \"" + missingPath + "\"" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MessageCapture capture;
        // The vertex shader is a built-in Qt resource, the same in both cases, so the fragment
        // shader is what makes the program fail.
        auto *program = new StandardShader(":/shaders/gl3/StdVertexPos.vsh", c.fragmentPath, 1);
        EXPECT_FALSE(program->isLinked());
        EXPECT_TRUE(capture.containsWith(QtCriticalMsg, c.expectedLog));
        EXPECT_TRUE(capture.containsWith(QtCriticalMsg, "does not link"));

        std::unique_ptr<RenderBuffer> target(RenderBuffer::createColor(4, 4));
        std::unique_ptr<BufferObject> quad = makeQuadBuffer();
        d.bindRenderBuffer(target.get());
        d.bindBufferObject(quad.get());
        StandardShader *working = d.shaders->solidProgram;
        // Puts the broken program into the library so that the normal draw path meets it. The
        // working one must be back before the delete below, or the library would keep a pointer to
        // a destroyed program; hence no ASSERT in between, which could leave early.
        d.shaders->solidProgram = program;
        GlCallTrace trace;
        d.setCallTrace(&trace);
        d.shaders->drawArraysSolid(GL_TRIANGLE_STRIP, 0, 4);
        d.setCallTrace(nullptr);
        d.shaders->solidProgram = working;
        EXPECT_EQ(trace.count("glDrawArrays"), 0);
        // GL raises an error when an unlinked program is put into use, so the draw has to stop
        // before glUseProgram, not just before glDrawArrays.
        EXPECT_EQ(trace.count("glUseProgram"), 0);
        delete program;
    }
}

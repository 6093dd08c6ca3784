#pragma once

#include <cstdio>
#include <string>
#include <vector>

// A record of the GL calls the device sends, for checking the state cache. The device fills it only
// while one is installed (GpuDevice::setCallTrace); numbers are kept as doubles, pointers by address.
struct GlCall
{
    std::string name;
    std::vector<double> args;
};

class GlCallTrace
{
public:
    void add(const char *name, std::vector<double> args) { calls.push_back({ name, std::move(args) }); }
    void clear() { calls.clear(); }

    int count(const char *name) const
    {
        int n = 0;
        for (const GlCall &call : calls)
            n += call.name == name ? 1 : 0;
        return n;
    }

    // The calls named name, in order.
    std::vector<GlCall> named(const char *name) const
    {
        std::vector<GlCall> result;
        for (const GlCall &call : calls)
            if (call.name == name)
                result.push_back(call);
        return result;
    }

    // "glEnable(3042) glBlendFunc(770,771)": handy in failure messages.
    std::string toString() const
    {
        std::string text;
        for (const GlCall &call : calls) {
            if (!text.empty())
                text += ' ';
            text += call.name + '(';
            for (std::size_t i = 0; i < call.args.size(); ++i) {
                if (i)
                    text += ',';
                char number[32];
                std::snprintf(number, sizeof number, "%.12g", call.args[i]);
                text += number;
            }
            text += ')';
        }
        return text;
    }

    std::vector<GlCall> calls;
};

#pragma once

namespace firebase::firestore {

// How DocumentReference::Set and Transaction::Set write: replace the document (default), or merge
// into it (maps deeply, arrays replaced), creating it when missing.
class SetOptions
{
public:
    SetOptions() = default;
    static SetOptions Merge()
    {
        SetOptions options;
        options.m_merge = true;
        return options;
    }
    bool isMerge() const { return m_merge; }

private:
    bool m_merge = false;
};

} // namespace firebase::firestore

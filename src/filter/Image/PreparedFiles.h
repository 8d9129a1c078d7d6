#pragma once
// What the filter makes from a model data file (a mask at the page's size, a
// colour transform) is the same for every side of a job, and making it costs
// milliseconds: it is made once and kept for the process. An entry serves
// again only while the file's content has the same length and 64-bit digest
// as when it was made, so a process that runs many jobs sees a file that
// changed. Only the digest is kept, not the file's bytes: the kept results
// must not raise the job's peak memory. Nothing is kept for a
// file that cannot be read or a result that could not be made: that path runs
// again, with its messages, every time. Jobs of several printers share the
// kept results: a lookup and the making of a missing result hold a lock, so a
// result is made once however many jobs ask for it at the same time.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// The length and a 64-bit digest of a file's content, read in chunks; false
// when the file cannot be read.
struct FileDigest {
    unsigned long long length = 0;
    unsigned long long digest = 0;
    bool operator==(const FileDigest& other) const { return length == other.length && digest == other.digest; }
};
bool DigestFile(const std::string& path, FileDigest* digest);

template <typename Result>
class PreparedFiles {
public:
    using Make = std::function<std::shared_ptr<const Result>()>;

    // The result made from `path` for `variant` (what else the result depends
    // on), made by `make` when there is none for the file's current bytes.
    // `make` returns null when nothing could be made.
    std::shared_ptr<const Result> Get(const std::string& path, const std::string& variant, const Make& make)
    {
        return Get(std::vector<std::string>{path}, variant, make);
    }

    // The same for a result made from several files.
    std::shared_ptr<const Result> Get(const std::vector<std::string>& paths, const std::string& variant,
                                      const Make& make)
    {
        std::vector<FileDigest> digests(paths.size());
        bool readable = true;
        for (size_t i = 0; i < paths.size(); ++i) {
            readable = readable && DigestFile(paths[i], &digests[i]);
        }
        const auto key = std::make_pair(paths, variant);
        std::lock_guard<std::mutex> hold(m_lock);
        const auto found = m_entries.find(key);
        if (readable && found != m_entries.end() && found->second.digests == digests) {
            return found->second.result;
        }
        std::shared_ptr<const Result> result = make();
        if (!readable || result == nullptr) {
            return result;
        }
        if (found == m_entries.end() && m_entries.size() >= kMaxEntries) {
            m_entries.clear();  // a process that keeps meeting new files keeps only the latest
        }
        m_entries[key] = Entry{std::move(digests), result};
        return result;
    }

private:
    struct Entry {
        std::vector<FileDigest> digests;
        std::shared_ptr<const Result> result;
    };
    static constexpr size_t kMaxEntries = 8;
    std::mutex m_lock;
    std::map<std::pair<std::vector<std::string>, std::string>, Entry> m_entries;
};

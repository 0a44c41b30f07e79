#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/Exceptions.h"
#include "platform/Files.h"
#include "report/EventLogReader.h"

namespace vornex {

// "r.log" line 12: the prefix of every complaint about a line.
inline std::string LineLabel(const std::string& fileName, int64_t line)
{
    return "\"" + fileName + "\" line " + std::to_string(line);
}

// A line that a complaint may be about; its label is made only for one.
struct TLineRef {
    const std::string& FileName;
    int64_t Line;

    [[noreturn]] void Fail(const std::string& what) const { throw Exception(LineLabel(FileName, Line) + ": " + what); }
};

// The lines of a file in turn, without their line ends; the last may lack its end (a cut).
// Reads no further than `limit` bytes, so that a second pass sees what the first saw of a
// log that a run is still writing.
class TLineSource {
public:
    TLineSource(TReadFile& file, const std::string& fileName, uint64_t limit)
        : FFile(file), FFileName(fileName), FLimit(limit), FBlock(size_t{1} << 16)
    {
    }

    bool Next(std::string& line)
    {
        line.clear();
        for (;;) {
            if (FAt == FHeld && !Refill()) {
                if (line.empty())
                    return false;
                FEnded = false;
                ++FNumber;
                return true;
            }
            const char* start = FBlock.data() + FAt;
            const char* end = static_cast<const char*>(std::memchr(start, '\n', FHeld - FAt));
            const size_t length = end ? static_cast<size_t>(end - start) : FHeld - FAt;
            if (line.size() + length > MaxLogLineBytes)
                throw Exception(LineLabel(FFileName, FNumber + 1) + " is longer than "
                                + std::to_string(MaxLogLineBytes >> 20) + " MiB, which no event of a log is");
            line.append(start, length);
            FAt += length;
            if (end) {
                ++FAt;
                FEnded = true;
                ++FNumber;
                return true;
            }
        }
    }

    // The number of the line last given, from 1.
    int64_t Number() const { return FNumber; }
    // Whether it had its line end.
    bool Ended() const { return FEnded; }
    uint64_t Consumed() const { return FConsumed; }

private:
    bool Refill()
    {
        const uint64_t room = std::min<uint64_t>(FBlock.size(), FLimit - FConsumed);
        FHeld = room == 0 ? 0 : FFile.Read({FBlock.data(), static_cast<size_t>(room)});
        FAt = 0;
        FConsumed += FHeld;
        return FHeld > 0;
    }

    TReadFile& FFile;
    const std::string& FFileName;
    uint64_t FLimit;
    std::vector<char> FBlock;
    size_t FAt = 0;
    size_t FHeld = 0;
    uint64_t FConsumed = 0;
    int64_t FNumber = 0;
    bool FEnded = false;
};

} // namespace vornex

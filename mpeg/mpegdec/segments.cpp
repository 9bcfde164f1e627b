// The input file list and segment list files (.mzl).
#include "mpegdec_internal.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace mpegdec {

int add_segment(mpegDecInfo* info, const char* name, bool report_errors)
{
    Private* p = priv(info);
    InputFile f;
    f.name = name;
    if (info->use_file_cb) {
        f.size = info->stream_size;
    } else {
        struct stat st;
        if (::stat(name, &st) != 0 || !S_ISREG(st.st_mode)) {
            if (report_errors) report(info, "Unable to get the file size of file %s", name);
            return 1;
        }
        f.size = static_cast<uint64_t>(st.st_size);
    }
    f.first = p->inputs.empty() ? 0 : p->inputs.back().last + 1;
    f.last = f.first + f.size - 1; // an empty file ends before it starts
    p->total_size += f.size;
    if (!info->use_file_cb) info->stream_size = p->total_size;
    p->inputs.push_back(std::move(f));
    p->end_position = p->total_size;
    return 0;
}

// The directory of a list file: its name up to and including the last '/' or '\'.
bool mzl_directory_prefix(const std::string& list_name, std::string& prefix)
{
    size_t cut = list_name.find_last_of("/\\");
    prefix = cut == std::string::npos ? std::string() : list_name.substr(0, cut + 1);
    return cut != std::string::npos;
}

int read_mzl(mpegDecInfo* info)
{
    Private* p = priv(info);
    const char* name = info->file_name;
    FILE* fp = std::fopen(name, "r");
    if (!fp) {
        report(info, "MZL file %s not found", name);
        return 1;
    }
    char line[2048];
    if (!std::fgets(line, sizeof line, fp) || std::strncmp(line, "DZMP", 4) != 0) {
        std::fclose(fp);
        report(info, "Invalid MZL file %s", name);
        return 1;
    }
    std::string prefix;
    mzl_directory_prefix(name, prefix);
    std::vector<std::string> entries;
    while (std::fgets(line, sizeof line, fp)) {
        size_t n = std::strlen(line);
        if (n == sizeof line - 1 && line[n - 1] != '\n') {
            // A name longer than the line buffer is refused rather than cut.
            std::fclose(fp);
            report(info, "Invalid MZL file %s", name);
            return 1;
        }
        char* semi = std::strrchr(line, ';');
        if (semi) *semi = 0;
        if (!line[0] || (line[0] == '\n' && !line[1])) continue;
        entries.push_back(prefix + line);
    }
    std::fclose(fp);
    if (entries.empty()) {
        report(info, "Invalid MZL file %s", name);
        return 1;
    }
    p->inputs.clear();
    p->total_size = 0;
    for (const std::string& e : entries)
        if (add_segment(info, e.c_str(), true)) return 1;
    return p->inputs.empty() ? 1 : 0;
}

// Joins the segments: each one's timestamps continue behind the ones before it.
int open_mzl(mpegDecInfo* info)
{
    Private* p = priv(info);
    std::vector<InputFile> kept = p->inputs;
    uint64_t kept_end = p->end_position;
    int64_t sum = 0;
    int total = 0;
    StreamReader& r = p->video;
    int64_t data_start = info->data_start;
    for (size_t i = 0; i < kept.size(); ++i) {
        close_reader(info, r);
        InputFile one = kept[i];
        one.first = 0;
        one.last = one.size - 1;
        one.pts_offset = 0;
        p->inputs.assign(1, one);
        p->end_position = one.size;
        if (open_reader(info, r)) {
            p->inputs = kept;
            p->end_position = kept_end;
            return 1;
        }
        r.multiplexed = p->stream_kind;
        info->data_start = 0;
        int32_t saved_seq = info->sequence_found;
        if (count_frames(info)) {
            report(info, "No starting picture could be found, invalid entry in MZL file");
            p->inputs = kept;
            p->end_position = kept_end;
            return 1;
        }
        if (!saved_seq && !info->sequence_found) {
            report(info, "First sequence header not found, invalid MPEG file");
            p->inputs = kept;
            p->end_position = kept_end;
            return 1;
        }
        int64_t first = info->first_time;
        if (static_cast<uint64_t>(first) == kNoPts) {
            report(info, "No starting PTS could be found, invalid entry in MZL file");
            p->inputs = kept;
            p->end_position = kept_end;
            return 1;
        }
        int frames = info->frame_count;
        int64_t duration = static_cast<int64_t>(std::llround(frames * 27000000.0 / info->film_rate));
        kept[i].pts_offset = sum - first;
        sum += duration;
        total += frames;
    }
    close_reader(info, r);
    p->inputs = kept;
    p->end_position = kept_end;
    info->data_start = data_start;
    info->first_time = 0;
    info->last_time = sum;
    info->frame_count = total;
    if (open_reader(info, r)) return 1;
    r.multiplexed = p->stream_kind;
    return 0;
}

} // namespace mpegdec

int mpegdec_add_segment(mpegDecInfo* info, const char* name, int report)
{
    return mpegdec::add_segment(info, name, report != 0);
}
int mpegdec_read_mzl(mpegDecInfo* info) { return mpegdec::read_mzl(info); }
int mpegdec_open_mzl(mpegDecInfo* info) { return mpegdec::open_mzl(info); }

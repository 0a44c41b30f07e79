#pragma once

#include <string>
#include <vector>

#include "common/NumberFormat.h"

struct TChartPoint {
    double X;
    double Y;
};

// The data text file: one "%6n\t   %11n" line per point, CR LF, no header.
std::string DataFileLine(const TChartPoint& point, const TFormatSettings& settings);
std::string DataFileText(const std::vector<TChartPoint>& points, const TFormatSettings& settings);

// Writes contents under fileName, replacing an existing file only once everything has
// reached the disk, so a failed write never costs the old file. Raises EFCreateError
// "Cannot create file "<full path>". <system message>" or EWriteError "Stream write error".
void WriteFileReplacing(const std::string& fileName, const std::string& contents);

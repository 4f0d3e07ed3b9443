// A picture thumbnail from file to "thumbnail.jpg" beside libjpeg-turbo and
// libpng alone doing the same steps: read the file, decode, scale into the
// 1000 x 800 box with libyuv's box filter, encode as JPEG of quality 100 and
// write the file. Two pictures: a 4000 x 3000 JPEG and a 2000 x 2000 PNG.
// Each runs 5 times; the medians are compared at the end.
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "BenchRatios.h"
#include "PictureSamples.h"
#include "remotefile/PictureThumbnail.h"
#include "third_party/libyuv/include/libyuv/scale_argb.h"

namespace fs = std::filesystem;

namespace {

// The folder is created once, on the first call, and later calls return the same path. The process
// id in its name keeps runs at the same time apart.
fs::path workFolder() {
  static const fs::path folder = [] {
    fs::path f = fs::temp_directory_path() / ("qrv_thumbnail_bench_" + std::to_string(::getpid()));
    fs::create_directories(f);
    return f;
  }();
  return folder;
}

// The file name depends on the format alone, so one run can use only one size per format: a second
// size would get the first picture back.
fs::path sample(picture_samples::Format format, uint32_t w, uint32_t h) {
  const fs::path p = workFolder() / (std::string("source") + picture_samples::extension(format));
  if (!fs::exists(p)) {
    const std::vector<uint8_t> bytes = picture_samples::encode(format, w, h);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its path is returned.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  return p;
}

std::vector<uint8_t> readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ---- ours: the thumbnail of an attachment, made as the worker makes it ----

void ours(benchmark::State& state, picture_samples::Format format, uint32_t w, uint32_t h) {
  // Made before the loop, so encoding the source picture is not timed.
  const fs::path source = sample(format, w, h);
  const fs::path folder = workFolder() / "ours";
  fs::create_directories(folder);
  auto services = std::make_shared<RemoteFile::ThumbnailServices>();
  // Running the task in place means load() has done its work when it returns, and the snapshot
  // below needs no waiting.
  services->onWorker = [](std::function<void()> task) { task(); };
  for (auto _ : state) {
    // Clears the info file of the previous iteration. On the first one there is none, which
    // fs::remove accepts without an error.
    fs::remove(folder / RemoteFile::PictureThumbnail::kInfoName);
    auto thumbnail = std::make_shared<RemoteFile::PictureThumbnail>(RemoteFile::PictureThumbnail::ChatKey{1}, services);
    thumbnail->load("sid", folder, source);
    const RemoteFile::PictureThumbnail::Snapshot made = thumbnail->snapshot();
    // Being ready is not enough: a result that points at another file, such as the source itself,
    // also counts as a failure.
    if (made.state != RemoteFile::PictureThumbnail::StateReady || made.info.path.filename() != "thumbnail.jpg")
      state.SkipWithError("no thumbnail");
  }
}

// ---- the reference: the libraries alone ----

std::vector<uint8_t> decodeJpeg(const std::vector<uint8_t>& bytes, uint32_t& w, uint32_t& h) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  // Has to be in place before jpeg_create_decompress, which already reports its errors through it.
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  // Goes between reading the header, which sets a default colour space, and starting the decoder,
  // which uses it. This byte order is what libyuv calls ARGB, so no conversion is needed.
  cinfo.out_color_space = JCS_EXT_BGRA;
  jpeg_start_decompress(&cinfo);
  w = cinfo.output_width;
  h = cinfo.output_height;
  // Widening w first keeps the product out of 32-bit arithmetic; 4000 x 3000 x 4 is 48,000,000
  // bytes.
  std::vector<uint8_t> px(size_t(w) * h * 4);
  while (cinfo.output_scanline < cinfo.output_height) {
    // output_scanline advances with each row read; at row 2 of a 4000 pixel wide picture the
    // offset is 2 x 16,000 = 32,000 bytes.
    JSAMPROW row = px.data() + size_t(w) * 4 * cinfo.output_scanline;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return px;
}

std::vector<uint8_t> decodePng(const std::vector<uint8_t>& bytes, uint32_t& w, uint32_t& h) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  // libpng requires the struct to be zeroed and its version set before reading begins.
  img.version = PNG_IMAGE_VERSION;
  png_image_begin_read_from_memory(&img, bytes.data(), bytes.size());
  // Reading the header fills in the file's own format, so the override comes after it, and before
  // PNG_IMAGE_SIZE, which computes from it: 2000 x 2000 x 4 = 16,000,000 bytes.
  img.format = PNG_FORMAT_BGRA;
  std::vector<uint8_t> px(PNG_IMAGE_SIZE(img));
  // A row stride of 0 means tightly packed rows, the layout ARGBScale is told to expect.
  png_image_finish_read(&img, nullptr, px.data(), 0, nullptr);
  w = img.width;
  h = img.height;
  return px;
}

void writeJpeg(const fs::path& path, const std::vector<uint8_t>& px, uint32_t w, uint32_t h) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  // A null buffer of size 0 makes jpeg_mem_dest allocate and grow the memory itself; the caller
  // owns it afterwards, hence the free at the end.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = w;
  cinfo.image_height = h;
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_EXT_BGRA;
  // Reads the input colour space, so that is set above. The quality follows because the defaults
  // would overwrite it.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 100, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    // The cast is needed only because JSAMPROW is not const; the compressor just reads the pixels.
    JSAMPROW row = const_cast<uint8_t*>(px.data()) + size_t(w) * 4 * cinfo.next_scanline;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(buffer, 1, size, f);
  std::fclose(f);
  std::free(buffer);
}

void reference(benchmark::State& state, picture_samples::Format format, uint32_t w0, uint32_t h0) {
  const fs::path source = sample(format, w0, h0);
  const fs::path target = workFolder() / "reference.jpg";
  for (auto _ : state) {
    // Inside the loop on purpose, as reading the source is part of the compared work.
    const std::vector<uint8_t> bytes = readFile(source);
    uint32_t w = 0, h = 0;
    const std::vector<uint8_t> px =
        format == picture_samples::Format::Jpeg ? decodeJpeg(bytes, w, h) : decodePng(bytes, w, h);
    // The same box as the thumbnail's.
    const double r = double(w) / h;
    uint32_t sw = w, sh = h;
    // 4000 x 3000 has r = 1.333 and becomes 1000 x 750, which already fits the height. A picture
    // inside the box keeps its size.
    if (w > 1000) sw = 1000, sh = uint32_t(1000 / r);
    // Tests the height after the first step: 2000 x 2000 is 1000 x 1000 by now and ends as 800 x
    // 800. The width is taken from r, not from the already truncated size.
    if (sh > 800) sw = uint32_t(r * 800), sh = 800;
    std::vector<uint8_t> scaled(size_t(sw) * sh * 4);
    libyuv::ARGBScale(px.data(), int(w * 4), int(w), int(h), scaled.data(), int(sw * 4), int(sw), int(sh),
                      libyuv::kFilterBox);
    writeJpeg(target, scaled, sw, sh);
  }
}

// Each pair passes the same format and size, so both sides read the same source file.
void BM_ThumbnailJpeg(benchmark::State& s) { ours(s, picture_samples::Format::Jpeg, 4000, 3000); }
void BM_ReferenceJpeg(benchmark::State& s) { reference(s, picture_samples::Format::Jpeg, 4000, 3000); }
void BM_ThumbnailPng(benchmark::State& s) { ours(s, picture_samples::Format::Png, 2000, 2000); }
void BM_ReferencePng(benchmark::State& s) { reference(s, picture_samples::Format::Png, 2000, 2000); }

// Wall-clock time is used so that waiting for the disk counts as well as computing.
BENCHMARK(BM_ThumbnailJpeg)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_ReferenceJpeg)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_ThumbnailPng)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_ReferencePng)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  qrv_bench::MedianReporter reporter;
  qrv_bench::run(reporter, argc, argv);
  qrv_bench::MedianReporter::printRatioHeader("ours", "libraries");
  // The names are matched as text, so renaming a benchmark function means changing them here too.
  reporter.printRatio("4000x3000 JPEG to thumbnail.jpg", "BM_ThumbnailJpeg", "BM_ReferenceJpeg");
  reporter.printRatio("2000x2000 PNG to thumbnail.jpg", "BM_ThumbnailPng", "BM_ReferencePng");
  std::printf("Goal: at least 1.0x each.\n");
  // Takes the source pictures and both sides' results with it, so it comes after the last
  // benchmark.
  fs::remove_all(workFolder());
  return 0;
}

#include "Jpeg.h"

#include <csetjmp>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

namespace ondavex {

namespace {
// libjpeg reports fatal errors through error_exit, which must not return;
// it jumps back to the decoder with the message kept.
struct TErrorManager {
  jpeg_error_mgr Pub;
  std::jmp_buf Jump;
  char Message[JMSG_LENGTH_MAX];
};

void ErrorExit(j_common_ptr Info) {
  auto* mgr = reinterpret_cast<TErrorManager*>(Info->err);
  (*Info->err->format_message)(Info, mgr->Message);
  std::longjmp(mgr->Jump, 1);
}

void SilentOutput(j_common_ptr) {}
}  // namespace

QImage DecodeJpeg(const QByteArray& Data, QString* Error) {
  jpeg_decompress_struct info{};
  TErrorManager err{};
  info.err = jpeg_std_error(&err.Pub);
  err.Pub.error_exit = ErrorExit;
  err.Pub.output_message = SilentOutput;
  // Nothing below that setjmp returns to holds a non-trivial object.
  QImage* result = new QImage;
  if (setjmp(err.Jump)) {
    jpeg_destroy_decompress(&info);
    delete result;
    if (Error) *Error = QString::fromLocal8Bit(err.Message);
    return QImage();
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(Data.constData()),
               static_cast<unsigned long>(Data.size()));
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  *result = QImage(static_cast<int>(info.output_width), static_cast<int>(info.output_height),
                   QImage::Format_RGB888);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = result->scanLine(static_cast<int>(info.output_scanline));
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  // The picture's resolution travels with it (JFIF units 1: dots per inch).
  if (info.saw_JFIF_marker && info.density_unit == 1 && info.X_density > 0) {
    result->setDotsPerMeterX(qRound(info.X_density / 0.0254));
    result->setDotsPerMeterY(qRound(info.Y_density / 0.0254));
  }
  jpeg_destroy_decompress(&info);
  QImage image = std::move(*result);
  delete result;
  return image;
}

}  // namespace ondavex

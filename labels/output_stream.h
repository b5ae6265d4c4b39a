#pragma once
// Inside the labels engine: where the bytes of an output go (a file written under a
// temporary name, a CUPS job, a device), and the check of a job's options.

#include <memory>
#include <string>

#include "labels/label_job.h"

namespace brightpost::labels {

class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // Throws FileError or LabelError when the bytes cannot be written.
  virtual void Write(const unsigned char* data, std::size_t size) = 0;
  // Ends the output as done (the file renamed into place, the job sent). Throws.
  virtual void Commit() = 0;
  // Ends the output as failed (the file removed, the job cancelled). Never throws.
  virtual void Abort() noexcept = 0;
};

// A file at `path`, written as `path` with a random suffix and renamed over it on Commit.
std::unique_ptr<ByteStream> OpenFileStream(const std::string& path);
// A job on the CUPS queue `queue` with one document of `format` (a MIME type; "raw" for
// bytes the printer takes as they are), on paper of the given size in points (0: the
// queue's own). Throws LabelError when the queue refuses the job.
std::unique_ptr<ByteStream> OpenCupsStream(const std::string& queue, const std::string& title,
                                           const std::string& format, double pageWidth = 0,
                                           double pageHeight = 0);
// A device file (a printer port), opened for writing as it is; no temporary name.
std::unique_ptr<ByteStream> OpenDeviceStream(const std::string& path);

// The labels of a job on pages drawn with cairo, written as PDF to `stream`.
std::unique_ptr<LabelSink> OpenCairoSink(std::unique_ptr<ByteStream> stream,
                                         const JobOptions& options);

}  // namespace brightpost::labels

// Printing through CUPS: the queues the server has, and a job streamed to one of them.

#include <cups/cups.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "labels/output_stream.h"

namespace brightpost::labels {
namespace {

// CUPS keeps one last error and the next call may replace it, so read this before any cleanup.
std::string LastCupsError() {
  const char* text = cupsLastErrorString();
  return text != nullptr ? text : "unknown error";
}

class CupsStream final : public ByteStream {
 public:
  CupsStream(std::string queue, const std::string& title, const std::string& format,
             double pageWidth, double pageHeight)
      : queue_(std::move(queue)) {
    cups_option_t* options = nullptr;
    int count = 0;
    // A zero width or height leaves both options out, and the queue's own settings apply. A page
    // of 612 by 792 points becomes Custom.612x792, whole points being the unit CUPS assumes.
    if (pageWidth > 0 && pageHeight > 0) {
      // The stock's own paper, so that the queue neither scales nor moves the labels to fit
      // its default size.
      const std::string media = "Custom." + std::to_string(std::lround(pageWidth)) + "x" +
                                std::to_string(std::lround(pageHeight));
      count = cupsAddOption("media", media.c_str(), count, &options);
      count = cupsAddOption("fit-to-page", "false", count, &options);
    }
    job_ = cupsCreateJob(CUPS_HTTP_DEFAULT, queue_.c_str(), title.c_str(), count, options);
    cupsFreeOptions(count, options);
    // Job number 0 is how CUPS reports failure. Nothing exists on the server yet, so there is
    // nothing to cancel.
    if (job_ == 0) {
      throw LabelError("printer " + queue_ + ": cannot start a job: " + LastCupsError());
    }
    if (cupsStartDocument(CUPS_HTTP_DEFAULT, queue_.c_str(), job_, title.c_str(), format.c_str(),
                          1) != HTTP_STATUS_CONTINUE) {
      // The reason is saved first because Abort makes CUPS calls of its own. Abort is called by
      // hand since a constructor that throws gets no destructor call; open_ is still false, so it
      // only cancels the job.
      const std::string why = LastCupsError();
      Abort();
      throw LabelError("printer " + queue_ + ": cannot send the document: " + why);
    }
    open_ = true;
  }
  // After a successful Commit both job_ and open_ are clear, and this does nothing.
  ~CupsStream() override { Abort(); }

  void Write(const unsigned char* data, std::size_t size) override {
    // A write of nothing would be the chunk that ends the request's body.
    if (size == 0) return;
    if (cupsWriteRequestData(CUPS_HTTP_DEFAULT, reinterpret_cast<const char*>(data), size) !=
        HTTP_STATUS_CONTINUE) {
      throw LabelError("printer " + queue_ + ": the job was cut off: " + LastCupsError());
    }
  }

  void Commit() override {
    // Cleared before the call, so that a failure here does not make Abort finish the document a
    // second time.
    open_ = false;
    if (cupsFinishDocument(CUPS_HTTP_DEFAULT, queue_.c_str()) != IPP_STATUS_OK) {
      const std::string why = LastCupsError();
      cupsCancelJob2(CUPS_HTTP_DEFAULT, queue_.c_str(), job_, 0);
      // The job is already cancelled, so the number is dropped to keep the destructor from
      // cancelling it again.
      job_ = 0;
      throw LabelError("printer " + queue_ + ": the job was not accepted: " + why);
    }
    job_ = 0;
  }

  void Abort() noexcept override {
    // A document still being sent is ended first, which leaves the connection free for the cancel
    // request. Calling Abort twice is harmless, since both members are reset.
    if (open_) cupsFinishDocument(CUPS_HTTP_DEFAULT, queue_.c_str());
    open_ = false;
    if (job_ != 0) cupsCancelJob2(CUPS_HTTP_DEFAULT, queue_.c_str(), job_, 0);
    job_ = 0;
  }

 private:
  std::string queue_;
  int job_ = 0;
  bool open_ = false;
};

class DeviceStream final : public ByteStream {
 public:
  explicit DeviceStream(std::string path) : path_(std::move(path)) {
    // O_NOCTTY keeps a terminal device from becoming the program's controlling terminal. If the
    // path is a plain file, it is created or emptied.
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd_ < 0) throw FileError(path_, errno, "cannot open");
  }
  ~DeviceStream() override { Abort(); }
  void Write(const unsigned char* data, std::size_t size) override {
    while (size > 0) {
      const ssize_t n = ::write(fd_, data, size);
      // A signal before any byte went out is no failure; the same bytes are tried again.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw FileError(path_, errno, "cannot write");
      // A device may take part of the data: if 100 of 300 bytes go out, the next round offers the
      // other 200.
      data += n;
      size -= static_cast<std::size_t>(n);
    }
  }
  void Commit() override {
    const int rc = ::close(fd_);
    // Forgotten even when close fails, because the descriptor must not be closed twice. The result
    // matters, as a delayed write error can first show up here.
    fd_ = -1;
    if (rc != 0) throw FileError(path_, errno, "cannot write");
  }
  void Abort() noexcept override {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace

std::unique_ptr<ByteStream> OpenCupsStream(const std::string& queue, const std::string& title,
                                           const std::string& format, double pageWidth,
                                           double pageHeight) {
  return std::make_unique<CupsStream>(queue, title, format, pageWidth, pageHeight);
}

std::unique_ptr<ByteStream> OpenDeviceStream(const std::string& path) {
  return std::make_unique<DeviceStream>(path);
}

std::vector<PrinterQueue> ListPrinterQueues() {
  std::vector<PrinterQueue> queues;
  ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
  static const char* const kWanted[] = {"printer-name", "printer-info"};
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr,
                kWanted);
  // cupsDoRequest frees the request itself, so only the response is deleted below.
  ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
  if (response == nullptr) return queues;
  PrinterQueue current;
  // Stores the queue gathered so far and starts a blank one. Without a name nothing is stored, so
  // several separators in a row add no empty entries.
  const auto flush = [&] {
    if (!current.name.empty()) queues.push_back(current);
    current = PrinterQueue{};
  };
  for (ipp_attribute_t* a = ippFirstAttribute(response); a != nullptr;
       a = ippNextAttribute(response)) {
    // The attributes come as one flat list, with the printers' groups parted by an attribute of
    // another group. Meeting one means that the current printer is complete.
    if (ippGetGroupTag(a) != IPP_TAG_PRINTER) {
      flush();
      continue;
    }
    const char* name = ippGetName(a);
    if (name == nullptr) continue;
    const std::string_view n = name;
    const char* value = ippGetString(a, 0, nullptr);
    if (value == nullptr) continue;
    if (n == "printer-name") current.name = value;
    if (n == "printer-info") current.description = value;
  }
  // The last printer has no separator after it.
  flush();
  ippDelete(response);
  const char* fallback = cupsGetDefault2(CUPS_HTTP_DEFAULT);
  const std::string defaultName = fallback != nullptr ? fallback : "";
  for (PrinterQueue& q : queues) q.isDefault = q.name == defaultName;
  // A stable sort moves the default to the front and leaves the others in the server's order.
  std::stable_sort(queues.begin(), queues.end(), [](const PrinterQueue& a, const PrinterQueue& b) {
    return a.isDefault > b.isDefault;
  });
  return queues;
}

}  // namespace brightpost::labels

/*
 * Reads a certificate file whole and shows its rendered certificate form view-only in the form
 * window. A file that cannot be read and a form that cannot be made each end with one error box.
 */
#include "wizard/PrintCertificate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "wizard/FormShowing.h"

namespace quorvex {

namespace {

// The whole of a regular file, or nothing when it cannot be opened or read.
std::optional<std::string> readRegularFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> bytes;
    struct stat info {};
    // Only a regular file is read; anything else, such as a directory, pipe or device, gives
    // nothing.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        std::string content;
        char chunk[65536];
        for (;;) {
            ssize_t n = ::read(fd, chunk, sizeof chunk);
            // A read error drops what was read so far and leaves bytes empty, so the caller sees
            // the same nothing as for an unopenable file.
            if (n < 0) {
                content.clear();
                break;
            }
            // Only at end of file does the content become the result, so an empty regular file
            // yields an empty string rather than nothing.
            if (n == 0) {
                bytes = std::move(content);
                break;
            }
            content.append(chunk, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return bytes;
}

}  // namespace

bool openCertificateFile(Interaction& ui, WizardWindows& windows, const std::string& path) {
    std::optional<std::string> bytes;
    // An empty path is never opened and is reported as unopenable.
    if (!path.empty()) bytes = readRegularFile(path);
    if (!bytes) {
        errorBox(ui, kCertificateFileUnopenable);
        return false;
    }
    auto form = renderCertificateForm(ui, *bytes);
    // Bytes that read fine but do not give a form get the unreadable message, after any box
    // renderCertificateForm showed itself.
    if (!form) {
        errorBox(ui, kCertificateFileUnreadable);
        return false;
    }
    FormActions viewOnly;
    FormWindowOptions options;
    options.mode = FormMode::ViewOnly;
    windows.showForm(form->path(), options, viewOnly);
    return true;  // the rendered file goes with `form`
}

}  // namespace quorvex

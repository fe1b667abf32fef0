#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace quorvex {

class ASVariableBuffer;

// A rendered form: an HTML file (windows-1251) with a unique name and mode
// 0600 in the temporary folder. The file is deleted when the object goes,
// unless the owner takes the path with release().
class RenderedForm {
public:
    explicit RenderedForm(std::string path) : path_(std::move(path)) {}
    ~RenderedForm();
    RenderedForm(RenderedForm&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
    RenderedForm& operator=(RenderedForm&& other) noexcept;
    RenderedForm(const RenderedForm&) = delete;
    RenderedForm& operator=(const RenderedForm&) = delete;

    const std::string& path() const { return path_; }
    // Hands the file to the caller, who then deletes it.
    std::string release();

private:
    std::string path_;
};

// Applies an XSLT 1.0 stylesheet to a form document, both given as bytes, and
// returns the HTML in windows-1251. The stylesheet may neither read nor write
// files nor reach the network. Nothing when either does not parse or the
// transformation fails.
std::optional<std::string> transformToHtml(std::string_view document, std::string_view stylesheet);

// A form made, or why it could not be: the message for the user (one of the
// texts below) and the lower layer's words when there are any. Forms say
// nothing themselves; the command that needs the form speaks.
struct FormMaking {
    std::optional<RenderedForm> form;
    // Empty with a form, and when there was nothing to render.
    std::string_view failure;
    // The system's words ("Нет такого файла или каталога"), or empty.
    std::string detail;
};

// The request form of a certificate request (PEM, Base64 or DER).
[[nodiscard]] FormMaking makeRequestForm(std::string_view requestText);
[[nodiscard]] FormMaking makeRequestForm(const ASVariableBuffer& request);

// The certificate form of a certificate (PEM, Base64 or DER). An empty text
// gives nothing, without a failure.
[[nodiscard]] FormMaking makeCertificateForm(std::string_view certificateText);

// The messages of a failed rendering.
inline constexpr std::string_view kFormDocumentFailed = "Ошибка создания XML файла";
inline constexpr std::string_view kTransformFailed = "Ошибка выполнения XSLT преобразования";
inline constexpr std::string_view kHtmlWriteFailed = "Ошибка записи HTML файла";
inline constexpr std::string_view kUnknownFailure = "Неизвестная ошибка";

}  // namespace quorvex

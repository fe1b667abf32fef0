#include "reqsys/ServerSteps.h"

#include <atomic>
#include <thread>

#include "reqsys/Endpoints.h"
#include "reqsys/RequestSystemError.h"

namespace quorvex {
namespace {

void addOperator(FieldValues& values, const OperatorFields& op) {
    if (op.thumbprintHex) values["hash"] = *op.thumbprintHex;
    if (op.authToken) values["authtoken"] = *op.authToken;
}

}  // namespace

std::shared_ptr<remoteRequestData> fetchRequestDescription(Interaction& ui, const std::string& marker,
                                                           const OperatorFields& op, int* lastCode) {
    FieldValues values{{"marker", marker}};
    addOperator(values, op);
    CallResult result;
    {
        BusyScope busy(ui);
        result = callEndpoint(Endpoint::GetSubject, values);
    }
    int code = result.code;
    std::shared_ptr<remoteRequestData> description;
    if (result.body && code != kRsOk) {
        reportFailure(ui, Endpoint::GetSubject, result);
        if (lastCode) *lastCode = code;
        return nullptr;
    }
    if (result.body) {
        auto parsed = parseRequestDescription(*result.body);
        if (parsed.index() == 0)
            description = std::get<0>(parsed);
        else
            code = std::get<1>(parsed);
    }
    if (lastCode) *lastCode = code;
    if (!description) errorBox(ui, failureText(Endpoint::GetSubject, code));
    return description;
}

bool requestSmsCode(Interaction& ui, const std::string& marker) {
    CallResult result;
    {
        BusyScope busy(ui);
        result = callEndpoint(Endpoint::GetPincode, {{"marker", marker}});
    }
    if (result.ok()) return true;
    reportFailure(ui, Endpoint::GetPincode, result);
    return false;
}

bool confirmCertificateReceipt(Interaction& ui, const std::string& marker, const std::string& smsCode) {
    CallResult result;
    {
        BusyScope busy(ui);
        result = callEndpoint(Endpoint::SetCertificate, {{"marker", marker}, {"code", smsCode}});
    }
    if (result.ok()) return true;
    reportFailure(ui, Endpoint::SetCertificate, result);
    return false;
}

std::shared_ptr<remoteCertificateData> fetchCertificateData(Interaction& ui, const std::string& marker,
                                                            const OperatorFields& op) {
    FieldValues values{{"marker", marker}};
    addOperator(values, op);
    CallResult result;
    {
        BusyScope busy(ui);
        result = callEndpoint(Endpoint::GetCertificate, values);
    }
    int code = result.code;
    if (result.body && code != kRsOk) {
        reportFailure(ui, Endpoint::GetCertificate, result);
        return nullptr;
    }
    if (result.body) {
        auto parsed = parseCertificateData(*result.body);
        if (parsed.index() == 0) return std::get<0>(parsed);
        code = std::get<1>(parsed);
    }
    errorBox(ui, failureText(Endpoint::GetCertificate, code));
    return nullptr;
}

namespace {

// One status check on its own thread. The thread is always joined: a check
// still running when the wait ends is cancelled through its transfer.
class StatusCheck {
public:
    explicit StatusCheck(std::string marker)
        : thread_([this, marker = std::move(marker)] {
              CallOptions options;
              options.cancel = &cancel_;
              CallResult r = callEndpoint(Endpoint::CheckAutoenroll, {{"marker", marker}}, options);
              // A connection that could not be made keeps the wait going.
              status_ = r.code == kRsConnectionFailed ? 404 : r.status;
              done_ = true;
          }) {}
    ~StatusCheck() {
        cancel_ = true;
        thread_.join();
    }
    bool done() const { return done_; }
    int status() const { return status_; }

private:
    std::atomic<bool> cancel_{false};
    std::atomic<bool> done_{false};
    std::atomic<int> status_{-1};
    std::thread thread_;
};

}  // namespace

int waitForIssue(Interaction& ui, const std::string& marker, const IssueWaitTiming& timing) {
    using Clock = std::chrono::steady_clock;
    WaitScope window(ui, WaitWindow::Issue);
    const auto start = Clock::now();
    const auto deadline = start + timing.total;
    auto lastCheckStart = start;
    std::optional<Clock::time_point> lastStep;
    std::unique_ptr<StatusCheck> check;
    int result = 404;

    auto waitForCheck = [&] {
        const auto until = Clock::now() + timing.poll;
        while (check && !check->done() && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };

    for (;;) {
        const auto now = Clock::now();
        if (!lastStep || now - *lastStep > timing.progressStep) {
            lastStep = now;
            window.advance(1);
        }
        if (now - lastCheckStart <= timing.checkInterval) {
            if (!check)
                std::this_thread::sleep_for(timing.poll);
            else
                waitForCheck();
        } else {
            lastCheckStart = now;
            if (!check) check = std::make_unique<StatusCheck>(marker);
            waitForCheck();
        }
        if (check && check->done()) {
            result = check->status();
            check.reset();
        }
        if (result != 404) return result;
        if (now >= deadline) return -1;
    }
}

}  // namespace quorvex

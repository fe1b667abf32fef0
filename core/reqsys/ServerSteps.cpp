#include "reqsys/ServerSteps.h"
#include "ui/BusySteps.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "common/RequestSystemError.h"
#include "reqsys/Endpoints.h"

namespace quorvex {
namespace {

void addOperator(FieldValues& values, const OperatorFields& op) {
    if (op.thumbprintHex) values["hash"] = *op.thumbprintHex;
    if (op.authToken) values["authtoken"] = *op.authToken;
}

}  // namespace

Result<std::shared_ptr<remoteRequestData>> fetchRequestDescription(Interaction& ui, const std::string& marker,
                                                                   const OperatorFields& op) {
    FieldValues values{{"marker", marker}};
    addOperator(values, op);
    // The description is read as it arrives: nothing of it is spilled to disk.
    RequestDescriptionParser reader;
    CallOptions options;
    options.okBodySink = [&reader](const char* data, std::size_t n) { return reader.feed(data, n); };
    CallResult result;
    {
        BusyScope busy(ui, kStepGetSubject);
        result = callEndpoint(Endpoint::GetSubject, values, options);
    }
    if (!result.ok()) {
        reportFailure(ui, Endpoint::GetSubject, result);
        return requestSystemError(result.code);
    }
    // A 200 without a body fails with the code shown: 0, with no reason.
    Result<std::shared_ptr<remoteRequestData>> description = requestSystemError(result.code);
    std::optional<BudgetRefusal> refusal;
    if (result.bodyStreamed) {
        description = reader.finish();
        refusal = reader.refusal();
    } else if (result.body) {
        description = parseRequestDescription(*result.body, &refusal);
    }
    if (!description) {
        // An answer past its budget is named as such, not as broken XML.
        const EndpointInfo& row = endpointInfo(Endpoint::GetSubject);
        errorBox(ui, refusal ? formatMessage(row.failureMessage, {budgetRefusalText(*refusal)})
                             : failureText(Endpoint::GetSubject, description.error()));
    }
    return description;
}

Status requestSmsCode(Interaction& ui, const std::string& marker) {
    CallResult result;
    {
        BusyScope busy(ui, kStepGetPincode);
        result = callEndpoint(Endpoint::GetPincode, {{"marker", marker}});
    }
    if (result.ok()) return {};
    reportFailure(ui, Endpoint::GetPincode, result);
    return requestSystemError(result.code);
}

Status confirmCertificateReceipt(Interaction& ui, const std::string& marker, const std::string& smsCode) {
    CallResult result;
    {
        BusyScope busy(ui, kStepSetCertificate);
        result = callEndpoint(Endpoint::SetCertificate, {{"marker", marker}, {"code", smsCode}});
    }
    if (result.ok()) return {};
    reportFailure(ui, Endpoint::SetCertificate, result);
    return requestSystemError(result.code);
}

Result<std::shared_ptr<remoteCertificateData>> fetchCertificateData(Interaction& ui,
                                                                    const std::string& marker,
                                                                    const OperatorFields& op) {
    FieldValues values{{"marker", marker}};
    addOperator(values, op);
    CallResult result;
    {
        BusyScope busy(ui, kStepGetCertificate);
        result = callEndpoint(Endpoint::GetCertificate, values);
    }
    if (!result.ok()) {
        reportFailure(ui, Endpoint::GetCertificate, result);
        return requestSystemError(result.code);
    }
    Result<std::shared_ptr<remoteCertificateData>> data = requestSystemError(result.code);
    std::optional<BudgetRefusal> refusal;
    if (result.body) data = parseCertificateData(*result.body, &refusal);
    if (!data)
        errorBox(ui, refusal ? formatMessage(endpointInfo(Endpoint::GetCertificate).failureMessage,
                                             {budgetRefusalText(*refusal)})
                             : failureText(Endpoint::GetCertificate, data.error()));
    return data;
}

namespace {

// The status checks of one issue wait, on one worker thread that lives as long
// as the wait: checks start at the marks start + k × interval, one at a time
// (a mark passed while a check runs is skipped), and each one reuses the
// connection of the one before. The waiting thread sleeps on a condition until
// a check ends or the progress bar is due; the worker sleeps on the same
// condition until its next mark. The destructor cancels a running check and
// joins the thread.
class StatusChecks {
public:
    using Clock = std::chrono::steady_clock;

    StatusChecks(std::string marker, Clock::time_point start, std::chrono::milliseconds interval)
        : marker_(std::move(marker)), start_(start), interval_(interval), thread_([this] { run(); }) {}

    ~StatusChecks() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        cancel_ = true;
        changed_.notify_all();
        thread_.join();
    }

    // Waits until a check has ended (its status) or the time comes (none).
    std::optional<int> waitUntil(Clock::time_point until) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_until(lock, until, [this] { return ended_.has_value(); });
        std::optional<int> status = ended_;
        ended_.reset();
        return status;
    }

private:
    void run() {
        for (long mark = 1;; ++mark) {
            const auto due = start_ + mark * interval_;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                // Strictly after the mark, as the wait counts "more than the interval".
                if (changed_.wait_until(lock, due, [this] { return stopping_; })) return;
            }
            CallOptions options;
            options.cancel = &cancel_;
            const CallResult r = callEndpoint(Endpoint::CheckAutoenroll, {{"marker", marker_}}, options);
            // A call with nowhere to go keeps the wait going.
            const int status = r.failure.kind == TransportFailureKind::NoHost ? 404 : r.status;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (stopping_) return;
                ended_ = status;
            }
            changed_.notify_all();
            if (status != 404) return;
            // Marks that passed during the check are skipped.
            while (start_ + (mark + 1) * interval_ <= Clock::now()) ++mark;
        }
    }

    const std::string marker_;
    const Clock::time_point start_;
    const std::chrono::milliseconds interval_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    std::optional<int> ended_;
    std::atomic<bool> cancel_{false};
    std::thread thread_;  // last: it starts once everything above exists
};

}  // namespace

Status waitForIssue(Interaction& ui, const std::string& marker, const IssueWaitTiming& timing) {
    using Clock = StatusChecks::Clock;
    WaitScope window(ui, WaitWindow::Issue);
    const auto start = Clock::now();
    const auto deadline = start + timing.total;
    StatusChecks checks(marker, start, timing.checkInterval);
    auto nextStep = start;
    for (;;) {
        const auto now = Clock::now();
        if (now >= nextStep) {
            window.advance(1);
            nextStep = now + timing.progressStep;
        }
        if (now >= deadline) return httpError(-1);
        const std::optional<int> status = checks.waitUntil(std::min(nextStep, deadline));
        if (status && *status == 200) return {};
        if (status && *status != 404) return httpError(*status);
    }
}

}  // namespace quorvex

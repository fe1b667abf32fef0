#pragma once
#include <string>

#include "ui/Interaction.h"
#include "wizard/OperatorContext.h"
#include "wizard/WizardWindows.h"

namespace quorvex {

// The certificate form's "Подписать": the holder confirms receipt with the
// SMS code, or the operator signs the form's hash; then the certificate data
// is fetched again to learn whether the request system now counts the form
// as signed. Failures are shown by the steps; the window stays open.
class CertificateFormActions : public FormActions {
public:
    CertificateFormActions(Interaction& ui, std::string marker, const OperatorContext& op);

    bool signForm() override;

private:
    Interaction& ui_;
    std::string marker_;
    const OperatorContext& operator_;
};

}  // namespace quorvex

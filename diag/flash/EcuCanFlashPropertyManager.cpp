/*
 * Keeps one editor per family of flash steps in a stack and decides which of them is bound to the
 * selected step. A step arrives as an index, is looked up in the step list of the shared
 * configuration, and its action picks the page. Edits go from the editors straight into that
 * configuration, and this widget only passes their stepChanged on.
 */
#include "diag/flash/EcuCanFlashPropertyManager.h"

#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "diag/flash/EcuCanFlashStepEditors.h"
#include "diag/flash/EcuCanFlashUiConfiguration.h"

EcuCanFlashPropertyManager::EcuCanFlashPropertyManager(EcuCanFlashUiConfiguration* config, QWidget* parent)
    : QWidget(parent), m_config(config)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_title = new QLabel(tr("Step Properties"), this);
    m_title->setStyleSheet(QStringLiteral("font-weight: bold; background-color: #e0e0e0; padding: 5px;"));
    layout->addWidget(m_title);
    m_stack = new QStackedWidget(this);
    m_placeholder = new QLabel(tr("Select a step to edit properties."));
    m_placeholder->setAlignment(Qt::AlignCenter);
    m_generic = new EcuCanFlashStepEditorGeneric(config);
    m_download = new EcuCanFlashStepEditorDownload(config);
    m_security = new EcuCanFlashStepEditorSecurity(config);
    m_delay = new EcuCanFlashStepEditorDelay(config);
    // The first page added becomes the current one, so the placeholder is what shows until setStep
    // picks another.
    m_stack->addWidget(m_placeholder);
    // The editors and the placeholder are created without a parent; addWidget hands them to the
    // stack, which then owns and deletes them.
    for (EcuCanFlashStepEditorBase* editor : std::initializer_list<EcuCanFlashStepEditorBase*>{m_generic, m_download, m_security, m_delay}) {
        m_stack->addWidget(editor);
        connect(editor, &EcuCanFlashStepEditorBase::stepChanged, this, &EcuCanFlashPropertyManager::stepChanged);
    }
    layout->addWidget(m_stack);
}

void EcuCanFlashPropertyManager::setStep(int index)
{
    const auto& steps = m_config->getFlashConfig().steps;
    // An index outside the list counts as no selection: with 3 steps, 2 is the last that resolves,
    // while 3 and -1 give null.
    const FlashStepConfig* step = index >= 0 && index < static_cast<int>(steps.size()) ? &steps[size_t(index)] : nullptr;
    EcuCanFlashStepEditorBase* chosen = nullptr;
    if (step) {
        switch (step->action) {
        case FLASH_STEP_SECURITY_ACCESS: chosen = m_security; break;
        case FLASH_STEP_DOWNLOAD_APP:
        case FLASH_STEP_DOWNLOAD_DRIVER: chosen = m_download; break;
        case FLASH_STEP_DELAY: chosen = m_delay; break;
        case FLASH_STEP_PHYSICAL_REQUEST:
        case FLASH_STEP_FUNCTIONAL_REQUEST:
        case FLASH_STEP_VERIFY_CHECKSUM: chosen = m_generic; break;
        default: break;
        }
    }
    // Only the chosen editor stays bound: the list has just changed or the
    // selection moved, and an index the others kept may now name another
    // step.
    for (EcuCanFlashStepEditorBase* editor : std::initializer_list<EcuCanFlashStepEditorBase*>{m_generic, m_download, m_security, m_delay})
        if (editor != chosen)
            editor->setStep(-1);
    if (!step) {
        m_title->setText(tr("No Selection"));
        m_stack->setCurrentWidget(m_placeholder);
        return;
    }
    m_title->setText(QString::fromStdString(step->desc));
    if (!chosen) {
        m_stack->setCurrentWidget(m_placeholder);
        return;
    }
    // The other editors were unbound before the page changes, so a field that loses focus as its
    // page is hidden finds no step and stores nothing.
    chosen->setStep(index);
    m_stack->setCurrentWidget(chosen);
}

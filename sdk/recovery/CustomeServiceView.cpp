/*
 * The customer-service page holds only its form, and its confirm button closes it.
 */
#include "sdk/recovery/CustomeServiceView.h"

#include "sdk/widgets/SdkLook.h"
#include "ui_CustomeServiceView.h"

CustomeServiceView::CustomeServiceView(QWidget* parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::CustomeServiceView>())
{
    sdk::prepareSdkLook();
    m_ui->setupUi(this);
    connect(m_ui->confirmBtn, &QPushButton::clicked, this, &QWidget::close);
}

CustomeServiceView::~CustomeServiceView() = default;

// The customer-service page: the operator's contact picture and a button that closes the page.
#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class CustomeServiceView;
}

class CustomeServiceView : public QWidget
{
    Q_OBJECT

public:
    explicit CustomeServiceView(QWidget* parent = nullptr);
    ~CustomeServiceView() override;

private:
    std::unique_ptr<Ui::CustomeServiceView> m_ui;
};

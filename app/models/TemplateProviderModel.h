#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class ResourceBase;

// The smile template browser: the entries of one template manifest below ":/SmileTemplates/" (the top
// manifest lists collections, each collection's manifest its templates). Setting rootPath loads the
// manifest it names; a manifest that cannot be read or parsed leaves the entries as they were. GUI
// thread only.
class TemplateProviderModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString rootPath READ rootPath WRITE setRootPath NOTIFY rootPathChanged)
    Q_PROPERTY(bool isViewingAnteriores READ isViewingAnteriores NOTIFY isViewingAnterioresChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        NameRole,
        PreviewRole,
        TypeRole,
        PathRole,
    };

    explicit TemplateProviderModel(QObject *parent = nullptr);
    ~TemplateProviderModel() override;

    // The full resource path of the manifest shown; empty before the first assignment.
    QString rootPath() const { return m_rootPath; }
    // Whether the entries shown are the Anteriores collection (its first template is "F01").
    Q_INVOKABLE bool isViewingAnteriores() const;
    // The absolute path of the row-th entry of the template root folder (sorted by name, ignoring case);
    // empty past its end.
    Q_INVOKABLE QString templatePath(uint row) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

public slots:
    void loadData();
    // path is relative to ":/SmileTemplates/"; every assignment of a relative path reloads.
    void setRootPath(const QString &rootPath);

signals:
    void rootPathChanged(QString rootPath);
    void isViewingAnterioresChanged(bool viewingAnteriores);

private:
    void readManifest(const QJsonArray &manifest);
    // The folder of the manifest shown, as a resource URL path ("/SmileTemplates/Classic").
    QString manifestFolder() const;

    const QHash<int, QByteArray> m_roleNames;
    QList<QSharedPointer<ResourceBase>> m_entries;
    QString m_rootPath;
};

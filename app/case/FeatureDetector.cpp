/*
 * Keeps the landmark file path and picks the concrete detector, so the factory's callers need just
 * the abstract class.
 */
#include "case/FeatureDetector.h"

#include "case/FeatureDetectorImpl.h"

FeatureDetector::FeatureDetector(QObject *parent)
    : QObject(parent)
{
}

void FeatureDetector::setLandmarkFilePath(const QString &path)
{
    if (m_landmarkFilePath != path)
        m_landmarkFilePath = path;
}

FeatureDetector *createFeatureDetector(QObject *parent)
{
    return new FeatureDetectorImpl(parent);
}

<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_GB">
<context>
    <name>ByteSizeText</name>
    <message numerus="yes">
        <source>%1 bytes</source>
        <translation>
            <numerusform>%1 byte</numerusform>
            <numerusform>%1 bytes</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>PanelTexts</name>
    <message numerus="yes">
        <source>%1 characters</source>
        <translation>
            <numerusform>%1 character</numerusform>
            <numerusform>%1 characters</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1, %2 lines</source>
        <translation>
            <numerusform>%1, %2 line</numerusform>
            <numerusform>%1, %2 lines</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 files</source>
        <translation>
            <numerusform>%1 file</numerusform>
            <numerusform>%1 files</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 · %2 missing</source>
        <translation>
            <numerusform>%1 · %2 missing</numerusform>
            <numerusform>%1 · %2 missing</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 entries not searched</source>
        <translation>
            <numerusform>%1 entry not searched</numerusform>
            <numerusform>%1 entries not searched</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>the pattern took too long on them</source>
        <translation>
            <numerusform>the pattern took too long on it</numerusform>
            <numerusform>the pattern took too long on them</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n files: %1</source>
        <translation>
            <numerusform>%n file: %1</numerusform>
            <numerusform>%n files: %1</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n files: %1, …</source>
        <translation>
            <numerusform>%n file: %1, …</numerusform>
            <numerusform>%n files: %1, …</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>hollowmere::AppModel</name>
    <message numerus="yes">
        <source>All %1 entries and their images are deleted. This cannot be undone.</source>
        <translation>
            <numerusform>%1 entry and its images are deleted. This cannot be undone.</numerusform>
            <numerusform>All %1 entries and their images are deleted. This cannot be undone.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>hollowmere::StorageTab</name>
    <message numerus="yes">
        <source>days</source>
        <comment>after the number of days</comment>
        <translation>
            <numerusform>day</numerusform>
            <numerusform>days</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 entries · %2</source>
        <translation>
            <numerusform>%1 entry · %2</numerusform>
            <numerusform>%1 entries · %2</numerusform>
        </translation>
    </message>
</context>
</TS>

<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ar_EG">
<context>
    <name>AnnotationPanel</name>
    <message>
        <source>Annotations</source>
        <translation>التعليقات التوضيحية</translation>
    </message>
    <message>
        <source>Note</source>
        <translation>ملاحظة</translation>
    </message>
    <message>
        <source>Comment Pin %1</source>
        <translation>دبوس تعليق %1</translation>
    </message>
    <message>
        <source>Click the photo to place a pin or a note (choose which above); drag one to move it.</source>
        <translation>انقر على الصورة لوضع دبوس أو ملاحظة (اختر النوع أعلاه)؛ واسحب أيًّا منهما لنقله.</translation>
    </message>
    <message>
        <source>Wording of the note</source>
        <translation>نص الملاحظة</translation>
    </message>
    <message>
        <source>Delete Note</source>
        <translation>حذف الملاحظة</translation>
    </message>
    <message>
        <source>Delete Pin</source>
        <translation>حذف الدبوس</translation>
    </message>
</context>
<context>
    <name>CaliperOverlay</name>
    <message>
        <source>mm</source>
        <translation>مم</translation>
    </message>
    <message>
        <source>Accept</source>
        <translation>قبول</translation>
    </message>
    <message>
        <source>Lay the caliper&apos;s ends over a length you know, and type that length.</source>
        <translation>ضع طرفي الفرجار على طول تعرفه، واكتب ذلك الطول.</translation>
    </message>
    <message>
        <source>%1 mm</source>
        <translation>%1 مم</translation>
    </message>
</context>
<context>
    <name>CaseCardContent</name>
    <message>
        <source>Sample</source>
        <translation>نموذج</translation>
    </message>
    <message>
        <source>In the cloud</source>
        <translation>في السحابة</translation>
    </message>
    <message>
        <source>Case actions</source>
        <translation>إجراءات الحالة</translation>
    </message>
</context>
<context>
    <name>CaseGalleryModel</name>
    <message>
        <source>The case could not be deleted from the cloud: %1 It is still there; delete it again later.</source>
        <translation>تعذّر حذف الحالة من السحابة: %1 لا تزال هناك؛ احذفها مرة أخرى لاحقًا.</translation>
    </message>
</context>
<context>
    <name>CaseGrid</name>
    <message>
        <source>Open</source>
        <translation>فتح</translation>
    </message>
    <message>
        <source>Delete…</source>
        <translation>حذف…</translation>
    </message>
</context>
<context>
    <name>CaseImportDialog</name>
    <message>
        <source>Import a Case</source>
        <translation>استيراد حالة</translation>
    </message>
    <message>
        <source>Enter the address of a zipped case folder, for example one a colleague shared with you.</source>
        <translation>أدخل عنوان مجلد حالة مضغوط، مثل مجلد شاركه معك أحد الزملاء.</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>إيقاف</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>إلغاء</translation>
    </message>
    <message>
        <source>Import</source>
        <translation>استيراد</translation>
    </message>
</context>
<context>
    <name>CasePhotosModel</name>
    <message>
        <source>Natural Smile</source>
        <translation>ابتسامة طبيعية</translation>
    </message>
    <message>
        <source>Retracted</source>
        <translation>بمبعد الشفاه</translation>
    </message>
    <message>
        <source>Occlusal Maxillary</source>
        <translation>إطباقية للفك العلوي</translation>
    </message>
    <message>
        <source>12 O&apos;Clock</source>
        <translation>منظر الساعة 12</translation>
    </message>
    <message>
        <source>Left Profile</source>
        <comment>side view</comment>
        <translation>جانبية يسرى</translation>
    </message>
    <message>
        <source>Right Profile</source>
        <comment>side view</comment>
        <translation>جانبية يمنى</translation>
    </message>
    <message>
        <source>Left Buccal</source>
        <comment>angled side view</comment>
        <translation>دهليزية يسرى</translation>
    </message>
    <message>
        <source>Right Buccal</source>
        <comment>angled side view</comment>
        <translation>دهليزية يمنى</translation>
    </message>
    <message>
        <source>User Photo %1</source>
        <translation>صورة خاصة %1</translation>
    </message>
</context>
<context>
    <name>CertificatePrompt</name>
    <message>
        <source>Connect to %1?</source>
        <translation>هل تريد الاتصال بـ %1؟</translation>
    </message>
    <message>
        <source>This computer does not know the server&apos;s certificate. Compare its fingerprint with the one the server printed when it started, and accept it only when both are the same.</source>
        <translation>لا يعرف هذا الحاسوب شهادة الخادم. قارن بصمتها بالبصمة التي عرضها الخادم عند تشغيله، ولا تقبلها إلا إذا تطابقتا.</translation>
    </message>
    <message>
        <source>Do Not Connect</source>
        <translation>عدم الاتصال</translation>
    </message>
    <message>
        <source>Accept and Connect</source>
        <translation>قبول واتصال</translation>
    </message>
</context>
<context>
    <name>CertificateRefusal</name>
    <message>
        <source>Server Certificate Changed</source>
        <translation>تغيّرت شهادة الخادم</translation>
    </message>
    <message>
        <source>The certificate of the server %1 has changed since this computer confirmed it, so Lumora does not connect to it.</source>
        <translation>تغيّرت شهادة الخادم %1 منذ أن أكّدها هذا الحاسوب، لذلك لا يتصل Lumora به.</translation>
    </message>
    <message>
        <source>Confirmed before:</source>
        <translation>المؤكَّدة سابقًا:</translation>
    </message>
    <message>
        <source>Presented now:</source>
        <translation>المقدَّمة الآن:</translation>
    </message>
    <message>
        <source>If the clinic replaced the server&apos;s certificate, remove the confirmed fingerprint (the files in the server_trust folder of Lumora&apos;s data folder) and connect again to confirm the new one. Otherwise someone may stand between this computer and the server: ask whoever runs it. Until then, Lumora works on this computer&apos;s copies and sends nothing to the server.</source>
        <translation>إذا استبدلت العيادة شهادة الخادم، فاحذف البصمة المؤكَّدة (الملفات في مجلد server_trust داخل مجلد بيانات Lumora) ثم اتصل مجددًا لتأكيد البصمة الجديدة. وإلا فقد يكون هناك من يقف بين هذا الحاسوب والخادم: اسأل من يدير الخادم. وحتى ذلك الحين، يعمل Lumora على نسخ هذا الحاسوب ولا يرسل شيئًا إلى الخادم.</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>إغلاق</translation>
    </message>
</context>
<context>
    <name>CloudSyncLabel</name>
    <message>
        <source>Only on this computer</source>
        <translation>على هذا الحاسوب فقط</translation>
    </message>
    <message>
        <source>Waiting to send to the cloud</source>
        <translation>في انتظار الإرسال إلى السحابة</translation>
    </message>
    <message>
        <source>Saved in the cloud</source>
        <translation>محفوظ في السحابة</translation>
    </message>
</context>
<context>
    <name>ColorChip</name>
    <message>
        <source>Colour (mixed)</source>
        <translation>اللون (مختلط)</translation>
    </message>
    <message>
        <source>Colour</source>
        <translation>اللون</translation>
    </message>
</context>
<context>
    <name>DeleteCaseDialog</name>
    <message>
        <source>Delete Case</source>
        <translation>حذف الحالة</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>حذف</translation>
    </message>
    <message>
        <source>Delete the case of %1? Its photos and designs will be removed.</source>
        <translation>هل تريد حذف حالة %1؟ ستُزال صورها وتصاميمها.</translation>
    </message>
    <message>
        <source>Delete it from the cloud too</source>
        <translation>حذفها من السحابة أيضًا</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>إلغاء</translation>
    </message>
</context>
<context>
    <name>DesignEditorView</name>
    <message>
        <source>Click the outline&apos;s points one after another, then ✓ to close it; Esc cancels</source>
        <translation>انقر نقاط المخطط واحدة تلو الأخرى، ثم ✓ لإغلاقه؛ Esc للإلغاء</translation>
    </message>
</context>
<context>
    <name>DesignHeader</name>
    <message>
        <source>Back</source>
        <translation>رجوع</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>تراجع</translation>
    </message>
    <message>
        <source>Redo</source>
        <translation>إعادة</translation>
    </message>
    <message>
        <source>Zoom Out</source>
        <translation>تصغير</translation>
    </message>
    <message>
        <source>Fit</source>
        <translation>ملاءمة</translation>
    </message>
    <message>
        <source>Zoom In</source>
        <translation>تكبير</translation>
    </message>
    <message>
        <source>Face Setup</source>
        <translation>إعداد الوجه</translation>
    </message>
    <message>
        <source>Retracted Match</source>
        <translation>مطابقة مبعد الشفاه</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>تصدير</translation>
    </message>
</context>
<context>
    <name>DesignInspector</name>
    <message>
        <source>Tooth Contours</source>
        <translation>محيطات الأسنان</translation>
    </message>
</context>
<context>
    <name>DesignPhotoPanel</name>
    <message>
        <source>Editing</source>
        <translation>قيد التحرير</translation>
    </message>
    <message>
        <source>On</source>
        <translation>مُفعَّل</translation>
    </message>
    <message>
        <source>Mouth Masked</source>
        <translation>الفم مُقنَّع</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>معطَّل</translation>
    </message>
    <message>
        <source>Photos</source>
        <translation>الصور</translation>
    </message>
    <message>
        <source>Edit</source>
        <translation>تحرير</translation>
    </message>
    <message>
        <source>Opacity</source>
        <translation>العتامة</translation>
    </message>
    <message>
        <source>Layers</source>
        <translation>الطبقات</translation>
    </message>
    <message>
        <source>Design</source>
        <translation>التصميم</translation>
    </message>
    <message>
        <source>Guides</source>
        <translation>الأدلة</translation>
    </message>
    <message>
        <source>Lock Guides</source>
        <translation>قفل الأدلة</translation>
    </message>
    <message>
        <source>Measurements</source>
        <translation>القياسات</translation>
    </message>
    <message>
        <source>Simulation</source>
        <translation>المحاكاة</translation>
    </message>
    <message>
        <source>Lip Mask</source>
        <translation>قناع الشفتين</translation>
    </message>
    <message>
        <source>A click steps the lip mask through Off, Editing, On and Mouth Masked. Next: %1</source>
        <translation>كل نقرة تنقل قناع الشفتين بين معطّل والتحرير ومفعّل والفم مقنّع. التالي: %1</translation>
    </message>
    <message>
        <source>Teeth Follow Guide</source>
        <translation>الأسنان تتبع الدليل</translation>
    </message>
    <message>
        <source>Reset Lip Mask</source>
        <translation>إعادة تعيين قناع الشفاه</translation>
    </message>
    <message>
        <source>%1 turned on</source>
        <translation>تم تشغيل %1</translation>
    </message>
    <message>
        <source>%1 turned off</source>
        <translation>تم إيقاف %1</translation>
    </message>
    <message>
        <source>, </source>
        <translation>، </translation>
    </message>
</context>
<context>
    <name>DesignToolBar</name>
    <message>
        <source>More Actions</source>
        <translation>مزيد من الإجراءات</translation>
    </message>
</context>
<context>
    <name>EffectPanel</name>
    <message>
        <source>Tooth Effect (%1 Selected)</source>
        <translation>تأثير السن (%1 محدد)</translation>
    </message>
    <message>
        <source>Global Effect (%1 Selected)</source>
        <translation>تأثير شامل (%1 محدد)</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>إغلاق</translation>
    </message>
    <message>
        <source>Whitening</source>
        <translation>التبييض</translation>
    </message>
    <message>
        <source>Highlights</source>
        <translation>الإضاءات</translation>
    </message>
    <message>
        <source>Exposure</source>
        <translation>التعريض</translation>
    </message>
    <message>
        <source>Brush Size</source>
        <translation>حجم الفرشاة</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>إعادة تعيين</translation>
    </message>
</context>
<context>
    <name>ExportFileDialog</name>
    <message>
        <source>Export the Design as STL</source>
        <translation>تصدير التصميم بتنسيق STL</translation>
    </message>
    <message>
        <source>Export an Image</source>
        <translation>تصدير صورة</translation>
    </message>
</context>
<context>
    <name>ExportLayoutButtons</name>
    <message>
        <source>Single</source>
        <translation>صورة واحدة</translation>
    </message>
    <message>
        <source>Horizontal Split</source>
        <translation>تقسيم أفقي</translation>
    </message>
    <message>
        <source>Vertical Split</source>
        <translation>تقسيم عمودي</translation>
    </message>
</context>
<context>
    <name>ExportOptions</name>
    <message>
        <source>1920 × 1080 (16:9)</source>
        <translation>1920 × 1080 (16:9)</translation>
    </message>
    <message>
        <source>3840 × 2160 (16:9)</source>
        <translation>3840 × 2160 (16:9)</translation>
    </message>
    <message>
        <source>1600 × 1200 (4:3)</source>
        <translation>1600 × 1200 (4:3)</translation>
    </message>
    <message>
        <source>3200 × 2400 (4:3)</source>
        <translation>3200 × 2400 (4:3)</translation>
    </message>
    <message>
        <source>1200 × 1200 (square)</source>
        <translation>1200 × 1200 (مربع)</translation>
    </message>
    <message>
        <source>Format</source>
        <translation>التنسيق</translation>
    </message>
    <message>
        <source>JPEG</source>
        <translation>JPEG</translation>
    </message>
    <message>
        <source>PNG</source>
        <translation>PNG</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>الحجم</translation>
    </message>
    <message>
        <source>Black and White</source>
        <translation>أبيض وأسود</translation>
    </message>
    <message>
        <source>Saved as %1</source>
        <translation>حُفظ باسم %1</translation>
    </message>
    <message>
        <source>Export Image</source>
        <translation>تصدير الصورة</translation>
    </message>
    <message>
        <source>Export STL</source>
        <translation>تصدير STL</translation>
    </message>
</context>
<context>
    <name>ExportPage</name>
    <message>
        <source>Insufficient Space</source>
        <translation>المساحة غير كافية</translation>
    </message>
    <message>
        <source>There is not enough free space where the file goes. Free at least 50 MB, or choose another place.</source>
        <translation>لا توجد مساحة خالية كافية في موضع حفظ الملف. حرِّر 50 ميغابايت على الأقل، أو اختر موضعًا آخر.</translation>
    </message>
    <message>
        <source>Error Writing File</source>
        <translation>خطأ في كتابة الملف</translation>
    </message>
    <message>
        <source>The file could not be written there. Choose another folder or file name.</source>
        <translation>تعذّرت كتابة الملف في هذا الموضع. اختر مجلدًا آخر أو اسم ملف آخر.</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>رجوع</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>تصدير</translation>
    </message>
    <message>
        <source>Nothing to Export</source>
        <translation>لا شيء للتصدير</translation>
    </message>
    <message>
        <source>This design has no tooth outlines to write as STL. Draw or import outlines first.</source>
        <translation>لا يحتوي هذا التصميم على محيطات أسنان لكتابتها بصيغة STL. ارسم المحيطات أو استوردها أولاً.</translation>
    </message>
</context>
<context>
    <name>ExportProgress</name>
    <message>
        <source>Exporting…</source>
        <translation>جارٍ التصدير…</translation>
    </message>
</context>
<context>
    <name>ExportVariationPicker</name>
    <message>
        <source>Design shown in this panel</source>
        <translation>التصميم المعروض في هذه اللوحة</translation>
    </message>
</context>
<context>
    <name>FaceSetupPage</name>
    <message>
        <source>Back</source>
        <translation>رجوع</translation>
    </message>
    <message>
        <source>Face Setup &amp; Rotation</source>
        <translation>إعداد الوجه والتدوير</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>التالي</translation>
    </message>
    <message>
        <source>%1 degrees</source>
        <translation>%1 درجة</translation>
    </message>
    <message>
        <source>Skip</source>
        <translation>تخطي</translation>
    </message>
    <message>
        <source>Accept</source>
        <translation>قبول</translation>
    </message>
</context>
<context>
    <name>FileBrowserDialog</name>
    <message>
        <source>There is no folder at this path.</source>
        <translation>لا يوجد مجلد في هذا المسار.</translation>
    </message>
    <message>
        <source>Something of this name is already in this folder.</source>
        <translation>يوجد عنصر بهذا الاسم في هذا المجلد بالفعل.</translation>
    </message>
    <message>
        <source>The folder could not be made here.</source>
        <translation>تعذّر إنشاء المجلد هنا.</translation>
    </message>
    <message>
        <source>Up</source>
        <translation>أعلى</translation>
    </message>
    <message>
        <source>New Folder</source>
        <translation>مجلد جديد</translation>
    </message>
    <message>
        <source>Folder name</source>
        <translation>اسم المجلد</translation>
    </message>
    <message>
        <source>Create</source>
        <translation>إنشاء</translation>
    </message>
    <message>
        <source>File name</source>
        <translation>اسم الملف</translation>
    </message>
    <message>
        <source>A file of this name exists in this folder. Save again to replace it.</source>
        <translation>يوجد ملف بهذا الاسم في هذا المجلد. احفظ مرة أخرى لاستبداله.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>إلغاء</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>فتح</translation>
    </message>
    <message>
        <source>Replace</source>
        <translation>استبدال</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>حفظ</translation>
    </message>
</context>
<context>
    <name>FirebaseCaseDataProvider</name>
    <message>
        <source>Variation</source>
        <translation>بديل</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>%1 (%2 %3)</source>
        <translation>%1 (%2 %3)</translation>
    </message>
    <message>
        <source>Photo</source>
        <translation>صورة</translation>
    </message>
</context>
<context>
    <name>GalleryEmptyState</name>
    <message>
        <source>Welcome to Lumora</source>
        <translation>مرحبًا بك في Lumora</translation>
    </message>
    <message>
        <source>Create a case for your first patient, then import their photos to design a new smile. The sample cases show what a finished design looks like.</source>
        <translation>أنشئ حالة لمريضك الأول، ثم استورد صوره لتصميم ابتسامة جديدة. تُظهر الحالات النموذجية شكل التصميم المكتمل.</translation>
    </message>
    <message>
        <source>Create Your First Case</source>
        <translation>أنشئ حالتك الأولى</translation>
    </message>
    <message>
        <source>Explore Sample Cases</source>
        <translation>استكشف الحالات النموذجية</translation>
    </message>
    <message>
        <source>Create a case for your first patient, then import their photos to design a new smile.</source>
        <translation>أنشئ حالة لمريضك الأول، ثم استورد صوره لتصميم ابتسامة جديدة.</translation>
    </message>
</context>
<context>
    <name>GalleryPage</name>
    <message>
        <source>No patient matches “%1”.</source>
        <translation>لا يوجد مريض يطابق «%1».</translation>
    </message>
</context>
<context>
    <name>GalleryToolBar</name>
    <message>
        <source>Cases</source>
        <translation>الحالات</translation>
    </message>
    <message>
        <source>Search patients</source>
        <translation>البحث عن مريض</translation>
    </message>
    <message>
        <source>Last opened</source>
        <translation>آخر فتح</translation>
    </message>
    <message>
        <source>Last name</source>
        <translation>اسم العائلة</translation>
    </message>
    <message>
        <source>Sample Cases</source>
        <translation>حالات نموذجية</translation>
    </message>
    <message>
        <source>New Case</source>
        <translation>حالة جديدة</translation>
    </message>
</context>
<context>
    <name>GuideListModel</name>
    <message>
        <source>Midline</source>
        <translation>الخط الناصف</translation>
    </message>
    <message>
        <source>Proportion Guide</source>
        <translation>دليل النِّسب</translation>
    </message>
    <message>
        <source>Horizontal Line</source>
        <translation>خط أفقي</translation>
    </message>
    <message>
        <source>Gingival Curve</source>
        <translation>منحنى اللثة</translation>
    </message>
</context>
<context>
    <name>LMApplicationController</name>
    <message>
        <source>Lumora could not open the store that keeps your account and your cases on this computer, so nobody can sign in.</source>
        <translation>تعذّر على Lumora فتح المخزن الذي يحفظ حسابك وحالاتك على هذا الحاسوب، لذا لا يمكن لأحد تسجيل الدخول.</translation>
    </message>
    <message>
        <source>This account&apos;s cases cannot be kept on this computer: the account&apos;s id names no folder. Ask support to look at the account.</source>
        <translation>لا يمكن حفظ حالات هذا الحساب على هذا الحاسوب: معرّف الحساب لا يصلح اسمًا لمجلد. اطلب من الدعم فحص الحساب.</translation>
    </message>
    <message>
        <source>Lumora draws your photos and designs with OpenGL 4.1, which this computer&apos;s graphics driver does not provide. Update the graphics driver, then start Lumora again.</source>
        <translation>يرسم Lumora صورك وتصاميمك باستخدام OpenGL 4.1، وهو ما لا يوفّره برنامج تشغيل الرسوميات في هذا الحاسوب. حدّث برنامج تشغيل الرسوميات ثم شغّل Lumora من جديد.</translation>
    </message>
    <message>
        <source>Update Required</source>
        <translation>التحديث مطلوب</translation>
    </message>
    <message>
        <source>Lumora %1 is no longer supported. Please update to version %2 or later, then log in again.</source>
        <translation>لم يعد Lumora %1 مدعومًا. يُرجى التحديث إلى الإصدار %2 أو أحدث، ثم تسجيل الدخول مرة أخرى.</translation>
    </message>
    <message>
        <source>The cloud client is starting again.</source>
        <translation>يُعاد تشغيل عميل السحابة.</translation>
    </message>
</context>
<context>
    <name>LMBackendPlace</name>
    <message>
        <source>Cases kept on this computer</source>
        <translation>الحالات محفوظة على هذا الحاسوب</translation>
    </message>
    <message>
        <source>Cases kept on the clinic server %1</source>
        <translation>الحالات محفوظة على خادم العيادة %1</translation>
    </message>
    <message>
        <source>Type the clinic server&apos;s address, for example server.clinic.lan:8443.</source>
        <translation>اكتب عنوان خادم العيادة، مثل server.clinic.lan:8443.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a server address: type its name or IP address, and its port after a colon when it is not %2.</source>
        <translation>«%1» ليس عنوان خادم: اكتب اسمه أو عنوان IP الخاص به، ومنفذه بعد نقطتين إذا لم يكن %2.</translation>
    </message>
    <message>
        <source>This run was started for the server %1; start Lumora without LUMORA_SERVER to choose another place.</source>
        <translation>بدأ هذا التشغيل للخادم %1؛ شغّل Lumora دون LUMORA_SERVER لاختيار مكان آخر.</translation>
    </message>
    <message>
        <source>The place could not be kept in the settings; it stays as it was.</source>
        <translation>تعذّر حفظ المكان في الإعدادات؛ يبقى كما كان.</translation>
    </message>
    <message>
        <source>The server could not be kept in the settings.</source>
        <translation>تعذّر حفظ الخادم في الإعدادات.</translation>
    </message>
</context>
<context>
    <name>LMCaseDocumentController</name>
    <message>
        <source>The cloud service is not ready yet. Please try again in a moment.</source>
        <translation>الخدمة السحابية غير جاهزة بعد. يُرجى المحاولة مرة أخرى بعد قليل.</translation>
    </message>
    <message>
        <source>Sign in to create a case.</source>
        <translation>سجّل الدخول لإنشاء حالة.</translation>
    </message>
    <message>
        <source>Sign in to delete cases.</source>
        <translation>سجّل الدخول لحذف الحالات.</translation>
    </message>
    <message>
        <source>This case is no longer in the gallery.</source>
        <translation>لم تعد هذه الحالة في المعرض.</translation>
    </message>
    <message>
        <source>This case was deleted on another device.</source>
        <translation>حُذفت هذه الحالة على جهاز آخر.</translation>
    </message>
    <message>
        <source>Unnamed Case</source>
        <translation>حالة بلا اسم</translation>
    </message>
    <message>
        <source>The folder &quot;%1&quot; could not be created in %2. Nothing was exported.</source>
        <translation>تعذّر إنشاء المجلد «%1» في %2. لم يُصدَّر أي شيء.</translation>
    </message>
    <message>
        <source>This case is stored in the cloud and hasn&apos;t been downloaded to this device yet.

Connect to the internet and try again.</source>
        <translation>هذه الحالة محفوظة في السحابة ولم تُنزَّل على هذا الجهاز بعد.

اتصل بالإنترنت وحاول مرة أخرى.</translation>
    </message>
    <message>
        <source>The case could not be synchronized with the cloud. Please try again.</source>
        <translation>تعذّرت مزامنة الحالة مع السحابة. يُرجى المحاولة مرة أخرى.</translation>
    </message>
    <message>
        <source>The case folder could not be created on this device.</source>
        <translation>تعذّر إنشاء مجلد الحالة على هذا الجهاز.</translation>
    </message>
    <message>
        <source>The case could not be downloaded from the cloud, so it can&apos;t be opened yet.

%1</source>
        <translation>تعذّر تنزيل الحالة من السحابة، لذا لا يمكن فتحها بعد.

%1</translation>
    </message>
    <message>
        <source>The case could not be opened. It was left on this device as it is.

%1</source>
        <translation>تعذّر فتح الحالة. تُركت على هذا الجهاز كما هي.

%1</translation>
    </message>
    <message>
        <source>Error reading image file.  The file may be corrupt or has an unsupported format.</source>
        <translation>خطأ في قراءة ملف الصورة. قد يكون الملف تالفًا أو بتنسيق غير مدعوم.</translation>
    </message>
    <message>
        <source>Only photo files on this computer can be imported.</source>
        <translation>يمكن استيراد ملفات الصور الموجودة على هذا الحاسوب فقط.</translation>
    </message>
    <message>
        <source>The file &quot;%1&quot; could not be opened.</source>
        <translation>تعذّر فتح الملف «%1».</translation>
    </message>
    <message>
        <source>The photo is too large to import (%1 × %2 pixels). Photos of up to %3 million pixels can be imported.</source>
        <translation>الصورة أكبر من أن تُستورد (%1 × %2 بكسل). يمكن استيراد صور يصل حجمها إلى %3 مليون بكسل.</translation>
    </message>
    <message>
        <source>There is not enough memory to import this photo.</source>
        <translation>لا توجد ذاكرة كافية لاستيراد هذه الصورة.</translation>
    </message>
    <message>
        <source>Cannot change sample case photos.  Please start a new case to import your new patient images.</source>
        <translation>لا يمكن تغيير صور الحالة النموذجية. يُرجى إنشاء حالة جديدة لاستيراد صور مريضك.</translation>
    </message>
    <message>
        <source>This case can no longer be changed. It may have been deleted on another device.</source>
        <translation>لم يعد من الممكن تعديل هذه الحالة. ربما حُذفت على جهاز آخر.</translation>
    </message>
    <message>
        <source>This photo slot does not exist in the case.</source>
        <translation>خانة الصورة هذه غير موجودة في الحالة.</translation>
    </message>
    <message>
        <source>Sample cases can be downloaded once you are signed in and connected.</source>
        <translation>يمكن تنزيل الحالات النموذجية بعد تسجيل الدخول والاتصال بالإنترنت.</translation>
    </message>
    <message>
        <source>This sample case is not in the published list of sample cases.</source>
        <translation>هذه الحالة النموذجية غير موجودة في القائمة المنشورة للحالات النموذجية.</translation>
    </message>
    <message>
        <source>Error downloading sample case</source>
        <translation>خطأ في تنزيل الحالة النموذجية</translation>
    </message>
    <message>
        <source>Error reading sample case data</source>
        <translation>خطأ في قراءة بيانات الحالة النموذجية</translation>
    </message>
    <message>
        <source>This sample case has the id of one of your own cases; your case was left as it is.</source>
        <translation>تحمل هذه الحالة النموذجية معرّف إحدى حالاتك؛ تُركت حالتك كما هي.</translation>
    </message>
    <message>
        <source>Error writing sample case data</source>
        <translation>خطأ في كتابة بيانات الحالة النموذجية</translation>
    </message>
    <message>
        <source>Error reading sample case metadata</source>
        <translation>خطأ في قراءة البيانات الوصفية للحالة النموذجية</translation>
    </message>
    <message>
        <source>The photo file is incomplete: it ends before the whole photo. It may have been cut short while it was copied or downloaded.</source>
        <translation>ملف الصورة غير مكتمل: ينتهي قبل اكتمال الصورة. ربما انقطع أثناء نسخه أو تنزيله.</translation>
    </message>
</context>
<context>
    <name>LMCaseImportController</name>
    <message>
        <source>A case is being imported already. Please wait until it has finished.</source>
        <translation>يجري استيراد حالة بالفعل. يُرجى الانتظار حتى ينتهي.</translation>
    </message>
    <message>
        <source>Cases can only be imported from secure (https) addresses.</source>
        <translation>لا يمكن استيراد الحالات إلا من عناوين آمنة (https).</translation>
    </message>
    <message>
        <source>Error downloading case data.  Please check your internet connection and try again.</source>
        <translation>خطأ في تنزيل بيانات الحالة. يُرجى التحقق من اتصالك بالإنترنت والمحاولة مرة أخرى.</translation>
    </message>
    <message>
        <source>The request timed out.  Please check your internet connection and try again.</source>
        <translation>انتهت مهلة الطلب. يُرجى التحقق من اتصالك بالإنترنت والمحاولة مرة أخرى.</translation>
    </message>
    <message>
        <source>Error writing case data</source>
        <translation>خطأ في كتابة بيانات الحالة</translation>
    </message>
    <message>
        <source>The downloaded file holds no case.</source>
        <translation>لا يحتوي الملف المُنزَّل على أي حالة.</translation>
    </message>
    <message>
        <source>This case is in your gallery already; it was left as it is.</source>
        <translation>هذه الحالة موجودة في معرضك بالفعل؛ تُركت كما هي.</translation>
    </message>
    <message>
        <source>The downloaded case could not be read.</source>
        <translation>تعذّرت قراءة الحالة المُنزَّلة.</translation>
    </message>
</context>
<context>
    <name>LMCasePhotoImport</name>
    <message>
        <source>Importing the photo… step %1 of %2</source>
        <translation>جارٍ استيراد الصورة… الخطوة %1 من %2</translation>
    </message>
    <message>
        <source>Importing the photo…</source>
        <translation>جارٍ استيراد الصورة…</translation>
    </message>
    <message>
        <source>Error Reading File</source>
        <translation>خطأ في قراءة الملف</translation>
    </message>
    <message>
        <source>Invalid format selected.  Please choose a JPG file to import.</source>
        <translation>التنسيق المحدد غير صالح. يُرجى اختيار ملف JPG للاستيراد.</translation>
    </message>
</context>
<context>
    <name>LMDesignController</name>
    <message>
        <source>Simulation is not available on non-frontal views.  Select frontal smile or retracted view and try again.</source>
        <translation>المحاكاة غير متاحة في المناظر غير الأمامية. اختر منظر الابتسامة الأمامي أو منظر مبعد الشفاه وحاول مرة أخرى.</translation>
    </message>
    <message>
        <source>No teeth found in the design.  Please create some teeth before activating the Simulation tool.</source>
        <translation>لم يُعثر على أسنان في التصميم. يُرجى إنشاء بعض الأسنان قبل تفعيل أداة المحاكاة.</translation>
    </message>
    <message>
        <source>Update Template</source>
        <translation>تحديث القالب</translation>
    </message>
    <message>
        <source>Update Shape</source>
        <translation>تحديث الشكل</translation>
    </message>
    <message>
        <source>“%1” was changed on another device while your changes waited to be sent. Yours are kept as “%2”.</source>
        <translation>تم تغيير «%1» على جهاز آخر بينما كانت تغييراتك تنتظر الإرسال. احتُفظ بتغييراتك باسم «%2».</translation>
    </message>
    <message>
        <source>Another device changed “%1” at the same time. Your changes stay here; its version is kept as “%2”.</source>
        <translation>غيّر جهاز آخر «%1» في الوقت نفسه. تبقى تغييراتك هنا، واحتُفظ بنسخته باسم «%2».</translation>
    </message>
    <message>
        <source>Another device replaced a photo of this case at the same time. Yours is kept as “%1”.</source>
        <translation>استبدل جهاز آخر صورة من هذه الحالة في الوقت نفسه. احتُفظ بصورتك باسم «%1».</translation>
    </message>
    <message>
        <source>“%1” was deleted on another device; its new name was not kept.</source>
        <translation>حُذف «%1» على جهاز آخر، ولم يُحتفظ باسمه الجديد.</translation>
    </message>
    <message>
        <source>“%1” was deleted on another device. Your changes are kept as “%2”.</source>
        <translation>حُذف «%1» على جهاز آخر. احتُفظ بتغييراتك باسم «%2».</translation>
    </message>
    <message>
        <source>The teeth follow the guide until it is accepted: click ✓ on the guide, then pick a tooth.</source>
        <translation>تتبع الأسنان الدليل حتى يُقبل: انقر ✓ على الدليل، ثم اختر سنًّا.</translation>
    </message>
    <message>
        <source>This outline is locked: it follows the guide and cannot be picked now.</source>
        <translation>هذا المخطط مقفل: إنه يتبع الدليل ولا يمكن اختياره الآن.</translation>
    </message>
    <message>
        <source>This material has no shade for tooth %1: it keeps the standard shade.</source>
        <translation>لا تحتوي هذه المادة على درجة لون للسن %1: يحتفظ بالدرجة القياسية.</translation>
    </message>
    <message>
        <source>This material has no shade for teeth %1: they keep the standard shade.</source>
        <translation>لا تحتوي هذه المادة على درجة لون للأسنان %1: تحتفظ بالدرجة القياسية.</translation>
    </message>
    <message>
        <source>This design is too large for the cloud (%1 MB); it is kept on this computer only.</source>
        <translation>هذا التصميم أكبر من أن يُحفظ في السحابة (%1 ميغابايت)؛ يُحتفظ به على هذا الحاسوب فقط.</translation>
    </message>
</context>
<context>
    <name>LMExportViewController</name>
    <message>
        <source>Single</source>
        <translation>صورة واحدة</translation>
    </message>
    <message>
        <source>Horizontal Split</source>
        <translation>تقسيم أفقي</translation>
    </message>
    <message>
        <source>Vertical Split</source>
        <translation>تقسيم عمودي</translation>
    </message>
    <message>
        <source>Unnamed</source>
        <translation>بلا اسم</translation>
    </message>
</context>
<context>
    <name>LMGalleryController</name>
    <message>
        <source>Unnamed Case</source>
        <translation>حالة بلا اسم</translation>
    </message>
    <message>
        <source>Downloading the sample case…</source>
        <translation>جارٍ تنزيل الحالة النموذجية…</translation>
    </message>
    <message>
        <source>Downloading the case from the cloud…</source>
        <translation>جارٍ تنزيل الحالة من السحابة…</translation>
    </message>
    <message>
        <source>Opening the case…</source>
        <translation>جارٍ فتح الحالة…</translation>
    </message>
    <message>
        <source>Newer Case</source>
        <translation>حالة من إصدار أحدث</translation>
    </message>
    <message>
        <source>This case was saved by a newer version of Lumora. Update Lumora to open it.</source>
        <translation>حُفظت هذه الحالة بإصدار أحدث من Lumora. حدِّث Lumora لفتحها.</translation>
    </message>
    <message>
        <source>Case Not Opened</source>
        <translation>لم تُفتح الحالة</translation>
    </message>
    <message>
        <source>The case could not be opened.</source>
        <translation>تعذّر فتح الحالة.</translation>
    </message>
    <message>
        <source>Download Failed</source>
        <translation>فشل التنزيل</translation>
    </message>
    <message>
        <source>The case&apos;s design could not be read, so the case was closed unchanged.</source>
        <translation>تعذّرت قراءة تصميم الحالة، لذا أُغلقت دون تغيير.</translation>
    </message>
    <message>
        <source>Case Not Created</source>
        <translation>لم تُنشأ الحالة</translation>
    </message>
    <message>
        <source>Case Not Deleted</source>
        <translation>لم تُحذف الحالة</translation>
    </message>
    <message>
        <source>Case Deleted</source>
        <translation>حُذفت الحالة</translation>
    </message>
    <message>
        <source>This case was deleted on another device.</source>
        <translation>حُذفت هذه الحالة على جهاز آخر.</translation>
    </message>
</context>
<context>
    <name>LMLayersModel</name>
    <message>
        <source>Design</source>
        <translation>التصميم</translation>
    </message>
</context>
<context>
    <name>LMRotationCalibrationController</name>
    <message>
        <source>Define jaw contour</source>
        <translation>حدّد محيط الفك</translation>
    </message>
    <message>
        <source>Define right eye contour</source>
        <translation>حدّد محيط العين اليمنى</translation>
    </message>
    <message>
        <source>Define left eye contour</source>
        <translation>حدّد محيط العين اليسرى</translation>
    </message>
    <message>
        <source>Define outer lip contour</source>
        <translation>حدّد المحيط الخارجي للشفتين</translation>
    </message>
</context>
<context>
    <name>LMSampleCasesModel</name>
    <message>
        <source>Sample cases are downloaded from the internet, and this computer cannot reach the server. Check its internet connection, then try again.</source>
        <translation>تُنزَّل الحالات النموذجية من الإنترنت، وهذا الحاسوب لا يستطيع الوصول إلى الخادم. تحقّق من اتصاله بالإنترنت ثم حاول مرة أخرى.</translation>
    </message>
    <message>
        <source>The list of sample cases that the server sent could not be verified, so none is shown. Try again later.</source>
        <translation>تعذّر التحقق من قائمة الحالات النموذجية التي أرسلها الخادم، لذا لا تُعرض أي حالة. حاول لاحقًا.</translation>
    </message>
    <message>
        <source>Sample cases are downloaded from the server, which publishes none at the moment.</source>
        <translation>تُنزَّل الحالات النموذجية من الخادم، وهو لا ينشر أيًا منها حاليًا.</translation>
    </message>
</context>
<context>
    <name>LMServerConnection</name>
    <message>
        <source>Cases kept on this computer</source>
        <translation>الحالات محفوظة على هذا الحاسوب</translation>
    </message>
    <message>
        <source>Connecting to %1…</source>
        <translation>جارٍ الاتصال بـ %1…</translation>
    </message>
    <message>
        <source>Connected to %1</source>
        <translation>متصل بـ %1</translation>
    </message>
    <message numerus="yes">
        <source>%1 is out of reach: %n change(s) waiting to be sent</source>
        <translation>
            <numerusform>%1 غير متاح: لا توجد تغييرات بانتظار الإرسال</numerusform>
            <numerusform>%1 غير متاح: تغيير واحد بانتظار الإرسال</numerusform>
            <numerusform>%1 غير متاح: تغييران بانتظار الإرسال</numerusform>
            <numerusform>%1 غير متاح: %n تغييرات بانتظار الإرسال</numerusform>
            <numerusform>%1 غير متاح: %n تغييرًا بانتظار الإرسال</numerusform>
            <numerusform>%1 غير متاح: %n تغيير بانتظار الإرسال</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 is out of reach: working on this computer&apos;s copies</source>
        <translation>%1 غير متاح: العمل على نسخ هذا الحاسوب</translation>
    </message>
    <message>
        <source>%1 is a server of another version</source>
        <translation>%1 خادم من إصدار آخر</translation>
    </message>
    <message>
        <source>%1 waits for its certificate to be confirmed</source>
        <translation>%1 بانتظار تأكيد شهادته</translation>
    </message>
    <message>
        <source>%1 refused: its certificate changed</source>
        <translation>تم رفض %1: تغيّرت شهادته</translation>
    </message>
    <message>
        <source>This computer does not know the certificate of the server %1. Its SHA-256 fingerprint is
%2
Compare it with the fingerprint the server printed when it started; accept it only when both are the same.</source>
        <translation>لا يعرف هذا الحاسوب شهادة الخادم %1. بصمتها SHA-256 هي
%2
قارنها بالبصمة التي عرضها الخادم عند تشغيله؛ ولا تقبلها إلا إذا تطابقتا.</translation>
    </message>
    <message>
        <source>The certificate of the server %1 has changed, so Lumora does not connect to it.
Confirmed before: %2
Presented now: %3
If the clinic replaced the server&apos;s certificate, remove the confirmed fingerprint (the files in the server_trust folder of Lumora&apos;s data folder) and connect again to confirm the new one. Otherwise someone may stand between this computer and the server: ask whoever runs it.</source>
        <translation>تغيّرت شهادة الخادم %1، لذلك لا يتصل Lumora به.
المؤكدة سابقًا: %2
المقدَّمة الآن: %3
إذا استبدلت العيادة شهادة الخادم، فاحذف البصمة المؤكدة (الملفات في مجلد server_trust داخل مجلد بيانات Lumora) ثم اتصل مجددًا لتأكيد الجديدة. وإلا فقد يكون هناك من يتوسط بين هذا الحاسوب والخادم: اسأل من يديره.</translation>
    </message>
    <message>
        <source>The fingerprint could not be kept: %1</source>
        <translation>تعذّر حفظ البصمة: %1</translation>
    </message>
</context>
<context>
    <name>LMSessionController</name>
    <message>
        <source>Error: %1</source>
        <translation>خطأ: %1</translation>
    </message>
    <message>
        <source>Unable to create account. Please try again.</source>
        <translation>تعذّر إنشاء الحساب. يُرجى المحاولة مرة أخرى.</translation>
    </message>
    <message>
        <source>The sign-in could not be completed: the cloud did not confirm it (%1). Sign in again.</source>
        <translation>تعذّر إكمال تسجيل الدخول: لم تؤكده السحابة (%1). سجّل الدخول مرة أخرى.</translation>
    </message>
    <message>
        <source>Too many failed sign-ins. Please wait a few seconds before you try again.</source>
        <translation>محاولات تسجيل دخول فاشلة كثيرة. يُرجى الانتظار بضع ثوانٍ قبل المحاولة مرة أخرى.</translation>
    </message>
    <message numerus="yes">
        <source>Too many failed sign-ins. Please wait %n seconds before you try again.</source>
        <translation>
            <numerusform>محاولات تسجيل دخول فاشلة كثيرة. يُرجى الانتظار %n ثانية قبل المحاولة مرة أخرى.</numerusform>
            <numerusform>محاولات تسجيل دخول فاشلة كثيرة. يُرجى الانتظار ثانية واحدة قبل المحاولة مرة أخرى.</numerusform>
            <numerusform>محاولات تسجيل دخول فاشلة كثيرة. يُرجى الانتظار ثانيتين قبل المحاولة مرة أخرى.</numerusform>
            <numerusform>محاولات تسجيل دخول فاشلة كثيرة. يُرجى الانتظار %n ثوانٍ قبل المحاولة مرة أخرى.</numerusform>
            <numerusform>محاولات تسجيل دخول فاشلة كثيرة. يُرجى الانتظار %n ثانية قبل المحاولة مرة أخرى.</numerusform>
            <numerusform>محاولات تسجيل دخول فاشلة كثيرة. يُرجى الانتظار %n ثانية قبل المحاولة مرة أخرى.</numerusform>
        </translation>
    </message>
    <message>
        <source>First Name can&apos;t be empty</source>
        <translation>لا يمكن ترك الاسم الأول فارغًا</translation>
    </message>
    <message>
        <source>Last Name can&apos;t be empty</source>
        <translation>لا يمكن ترك اسم العائلة فارغًا</translation>
    </message>
    <message>
        <source>Country required</source>
        <translation>البلد مطلوب</translation>
    </message>
    <message>
        <source>Phone Number can&apos;t be empty</source>
        <translation>لا يمكن ترك رقم الهاتف فارغًا</translation>
    </message>
    <message>
        <source>Email can&apos;t be empty</source>
        <translation>لا يمكن ترك البريد الإلكتروني فارغًا</translation>
    </message>
    <message>
        <source>Password can&apos;t be empty</source>
        <translation>لا يمكن ترك كلمة المرور فارغة</translation>
    </message>
    <message>
        <source>Password must be at least 8 characters long</source>
        <translation>يجب ألا تقل كلمة المرور عن 8 أحرف</translation>
    </message>
    <message>
        <source>Connection Error: Please check your network settings and try again.</source>
        <translation>خطأ في الاتصال: يُرجى التحقق من إعدادات الشبكة والمحاولة مرة أخرى.</translation>
    </message>
    <message>
        <source>You can now log in with your email: </source>
        <translation>يمكنك الآن تسجيل الدخول ببريدك الإلكتروني: </translation>
    </message>
    <message>
        <source>Email address or password incorrect</source>
        <translation>البريد الإلكتروني أو كلمة المرور غير صحيحة</translation>
    </message>
</context>
<context>
    <name>LMSnapshotListModel</name>
    <message>
        <source>Initial</source>
        <translation>الأوّلي</translation>
    </message>
    <message>
        <source>Design %1</source>
        <translation>تصميم %1</translation>
    </message>
</context>
<context>
    <name>LMUpdatesController</name>
    <message>
        <source>Updates are not available on this platform.</source>
        <translation>التحديثات غير متاحة على هذه المنصة.</translation>
    </message>
</context>
<context>
    <name>LMViewControllerBase</name>
    <message>
        <source>Import Template</source>
        <translation>استيراد قالب</translation>
    </message>
</context>
<context>
    <name>LibVellox::AnnotationTool</name>
    <message>
        <source>Pin</source>
        <translation>دبوس</translation>
    </message>
    <message>
        <source>Note</source>
        <translation>ملاحظة</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>حذف</translation>
    </message>
</context>
<context>
    <name>LibVellox::BrushTool</name>
    <message>
        <source>Angle Snap</source>
        <translation>محاذاة الزاوية</translation>
    </message>
    <message>
        <source>Curve</source>
        <translation>منحنى</translation>
    </message>
    <message>
        <source>Line</source>
        <translation>خط</translation>
    </message>
    <message>
        <source>Rectangle</source>
        <translation>مستطيل</translation>
    </message>
    <message>
        <source>Sketch</source>
        <translation>رسم حر</translation>
    </message>
</context>
<context>
    <name>LibVellox::LipMaskTool</name>
    <message>
        <source>Reset Lip Mask</source>
        <translation>إعادة تعيين قناع الشفتين</translation>
    </message>
</context>
<context>
    <name>LibVellox::SelectTransformTool</name>
    <message>
        <source>Mirror</source>
        <translation>عكس</translation>
    </message>
    <message>
        <source>Duplicate</source>
        <translation>تكرار</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>حذف</translation>
    </message>
</context>
<context>
    <name>LibVellox::SimulationTool</name>
    <message>
        <source>Smudge</source>
        <translation>تمويه</translation>
    </message>
    <message>
        <source>Select Material</source>
        <translation>اختيار المادة</translation>
    </message>
    <message>
        <source>Whitening</source>
        <translation>التبييض</translation>
    </message>
</context>
<context>
    <name>LibVellox::ToolManager</name>
    <message>
        <source>Select</source>
        <comment>Selection Tool</comment>
        <translation>تحديد</translation>
    </message>
    <message>
        <source>Tooth</source>
        <translation>سن</translation>
    </message>
    <message>
        <source>Shape</source>
        <translation>شكل</translation>
    </message>
    <message>
        <source>Measure</source>
        <translation>قياس</translation>
    </message>
    <message>
        <source>Simulate</source>
        <translation>محاكاة</translation>
    </message>
    <message>
        <source>Lip Mask</source>
        <translation>قناع الشفتين</translation>
    </message>
    <message>
        <source>No teeth found in the current design.  Please create some teeth before activating the Simulation tool.</source>
        <translation>لم يُعثر على أسنان في التصميم الحالي. يُرجى إنشاء بعض الأسنان قبل تفعيل أداة المحاكاة.</translation>
    </message>
    <message>
        <source>Annotate</source>
        <translation>تعليق</translation>
    </message>
</context>
<context>
    <name>LineStyleButton</name>
    <message>
        <source>Solid</source>
        <translation>متصل</translation>
    </message>
    <message>
        <source>Dashed</source>
        <translation>متقطع</translation>
    </message>
    <message>
        <source>Dotted</source>
        <translation>منقط</translation>
    </message>
    <message>
        <source>Line</source>
        <translation>خط</translation>
    </message>
    <message>
        <source>Line (mixed)</source>
        <translation>خط (مختلط)</translation>
    </message>
    <message>
        <source>Width</source>
        <translation>العرض</translation>
    </message>
    <message>
        <source>Style</source>
        <translation>النمط</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Opening your account&apos;s store on this computer…</source>
        <translation>جارٍ فتح مخزن حسابك على هذا الحاسوب…</translation>
    </message>
</context>
<context>
    <name>MessageDialog</name>
    <message>
        <source>OK</source>
        <translation>موافق</translation>
    </message>
</context>
<context>
    <name>MouthShadowPanel</name>
    <message>
        <source>Mouth Shadow</source>
        <translation>ظل الفم</translation>
    </message>
    <message>
        <source>Opacity</source>
        <translation>العتامة</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>الحجم</translation>
    </message>
</context>
<context>
    <name>NewCaseDialog</name>
    <message>
        <source>New Case</source>
        <translation>حالة جديدة</translation>
    </message>
    <message>
        <source>Create</source>
        <translation>إنشاء</translation>
    </message>
    <message>
        <source>Whose smile is it? You can change the names later.</source>
        <translation>لمن هذه الابتسامة؟ يمكنك تغيير الأسماء لاحقًا.</translation>
    </message>
    <message>
        <source>First Name</source>
        <translation>الاسم الأول</translation>
    </message>
    <message>
        <source>Last Name</source>
        <translation>اسم العائلة</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>إلغاء</translation>
    </message>
</context>
<context>
    <name>OpenCaseBar</name>
    <message>
        <source>Open case</source>
        <translation>الحالة المفتوحة</translation>
    </message>
    <message>
        <source>Photos</source>
        <translation>الصور</translation>
    </message>
    <message>
        <source>Design</source>
        <translation>التصميم</translation>
    </message>
    <message>
        <source>Close Case</source>
        <translation>إغلاق الحالة</translation>
    </message>
</context>
<context>
    <name>OpenCaseProgress</name>
    <message>
        <source>Cancel</source>
        <translation>إلغاء</translation>
    </message>
</context>
<context>
    <name>PhotoImportPopover</name>
    <message>
        <source>Import a Photo</source>
        <translation>استيراد صورة</translation>
    </message>
    <message>
        <source>Photos</source>
        <translation>الصور</translation>
    </message>
    <message>
        <source>Delete Photo</source>
        <translation>حذف الصورة</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>حذف</translation>
    </message>
    <message>
        <source>Delete this photo? It is removed from the case with its thumbnail and cannot be brought back.</source>
        <translation>هل تريد حذف هذه الصورة؟ ستُزال من الحالة مع صورتها المصغّرة ولا يمكن استعادتها.</translation>
    </message>
    <message>
        <source>Add Image</source>
        <translation>إضافة صورة</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>إلغاء</translation>
    </message>
</context>
<context>
    <name>PhotoSlot</name>
    <message>
        <source>Replace…</source>
        <translation>استبدال…</translation>
    </message>
    <message>
        <source>Import…</source>
        <translation>استيراد…</translation>
    </message>
    <message>
        <source>Turn left</source>
        <translation>تدوير لليسار</translation>
    </message>
    <message>
        <source>Turn right</source>
        <translation>تدوير لليمين</translation>
    </message>
    <message>
        <source>Delete photo</source>
        <translation>حذف الصورة</translation>
    </message>
</context>
<context>
    <name>PlaceChooser</name>
    <message>
        <source>Where your cases are kept</source>
        <translation>مكان حفظ حالاتك</translation>
    </message>
    <message>
        <source>On this computer</source>
        <translation>على هذا الحاسوب</translation>
    </message>
    <message>
        <source>On a clinic server</source>
        <translation>على خادم العيادة</translation>
    </message>
    <message>
        <source>Server address, e.g. server.clinic.lan:8443</source>
        <translation>عنوان الخادم، مثل server.clinic.lan:8443</translation>
    </message>
    <message>
        <source>Use This Place</source>
        <translation>استخدام هذا المكان</translation>
    </message>
</context>
<context>
    <name>PointEditButton</name>
    <message>
        <source>Edit Points</source>
        <translation>تحرير النقاط</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Midline</source>
        <translation>الخط الناصف</translation>
    </message>
    <message>
        <source>Right Eye</source>
        <translation>العين اليمنى</translation>
    </message>
    <message>
        <source>Left Eye</source>
        <translation>العين اليسرى</translation>
    </message>
    <message>
        <source>Lip Commissure</source>
        <translation>زاويتا الفم</translation>
    </message>
    <message>
        <source>Pupils</source>
        <translation>الحدقتان</translation>
    </message>
</context>
<context>
    <name>RetractedMatchPage</name>
    <message>
        <source>Back</source>
        <translation>رجوع</translation>
    </message>
    <message>
        <source>Smile &amp; Retracted Matching</source>
        <translation>مطابقة الابتسامة وصورة مبعد الشفاه</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>التالي</translation>
    </message>
    <message>
        <source>1. Position the line at two incisal edge points which are also visible in the natural smiling photo</source>
        <translation>1. ضع الخط عند نقطتين على الحواف القاطعة تظهران أيضًا في صورة الابتسامة الطبيعية</translation>
    </message>
    <message>
        <source>2. Position the line at the same two points, and use the slider to check the fit and adjust</source>
        <translation>2. ضع الخط عند النقطتين نفسيهما، واستخدم شريط التمرير للتحقق من التطابق وضبطه</translation>
    </message>
    <message>
        <source>Accept</source>
        <translation>قبول</translation>
    </message>
</context>
<context>
    <name>RulerDeletePopover</name>
    <message>
        <source>Delete Measurement</source>
        <translation>حذف القياس</translation>
    </message>
</context>
<context>
    <name>SampleCasesDialog</name>
    <message>
        <source>Sample Cases</source>
        <translation>حالات نموذجية</translation>
    </message>
    <message>
        <source>No sample cases are published at the moment.</source>
        <translation>لا توجد حالات نموذجية منشورة حاليًا.</translation>
    </message>
    <message>
        <source>Try Again</source>
        <translation>إعادة المحاولة</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>إغلاق</translation>
    </message>
</context>
<context>
    <name>SampleList</name>
    <message>
        <source>Add to My Cases</source>
        <translation>إضافة إلى حالاتي</translation>
    </message>
</context>
<context>
    <name>ShapeMenu</name>
    <message>
        <source>Shape</source>
        <translation>شكل</translation>
    </message>
    <message>
        <source>Tooth shape: tap for this tooth, hold for both sides</source>
        <translation>شكل السن: انقر لهذا السن، واضغط مطوّلًا للجانبين</translation>
    </message>
</context>
<context>
    <name>SignInPage</name>
    <message>
        <source>Lumora</source>
        <translation>Lumora</translation>
    </message>
    <message>
        <source>Sign in to your account</source>
        <translation>سجّل الدخول إلى حسابك</translation>
    </message>
    <message>
        <source>Email</source>
        <translation>البريد الإلكتروني</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>كلمة المرور</translation>
    </message>
    <message>
        <source>Sign In</source>
        <translation>تسجيل الدخول</translation>
    </message>
    <message>
        <source>New to Lumora?</source>
        <translation>جديد في Lumora؟</translation>
    </message>
    <message>
        <source>Create an Account</source>
        <translation>إنشاء حساب</translation>
    </message>
</context>
<context>
    <name>SignUpPage</name>
    <message>
        <source>Create an Account</source>
        <translation>إنشاء حساب</translation>
    </message>
    <message>
        <source>First Name</source>
        <translation>الاسم الأول</translation>
    </message>
    <message>
        <source>Last Name</source>
        <translation>اسم العائلة</translation>
    </message>
    <message>
        <source>Select a country</source>
        <translation>اختر بلدًا</translation>
    </message>
    <message>
        <source>Phone Number</source>
        <translation>رقم الهاتف</translation>
    </message>
    <message>
        <source>Email</source>
        <translation>البريد الإلكتروني</translation>
    </message>
    <message>
        <source>Password (at least 8 characters)</source>
        <translation>كلمة المرور (8 أحرف على الأقل)</translation>
    </message>
    <message>
        <source>Create Account</source>
        <translation>إنشاء الحساب</translation>
    </message>
    <message>
        <source>I already have an account</source>
        <translation>لديّ حساب بالفعل</translation>
    </message>
    <message>
        <source>Signup Successful</source>
        <translation>تم التسجيل بنجاح</translation>
    </message>
    <message>
        <source>You can now log in with your email: </source>
        <translation>يمكنك الآن تسجيل الدخول ببريدك الإلكتروني: </translation>
    </message>
    <message>
        <source>Sign In</source>
        <translation>تسجيل الدخول</translation>
    </message>
</context>
<context>
    <name>SimulationMaterialPicker</name>
    <message>
        <source>Natural Smile</source>
        <translation>ابتسامة طبيعية</translation>
    </message>
    <message>
        <source>Retracted</source>
        <translation>بمبعد الشفاه</translation>
    </message>
    <message>
        <source>Simulation Material</source>
        <translation>مادة المحاكاة</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>إلغاء</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>تطبيق</translation>
    </message>
    <message>
        <source>Materials</source>
        <translation>المواد</translation>
    </message>
    <message>
        <source>Case Photos</source>
        <translation>صور الحالة</translation>
    </message>
</context>
<context>
    <name>SimulationUnavailableDialog</name>
    <message>
        <source>Simulation Not Available</source>
        <translation>المحاكاة غير متاحة</translation>
    </message>
</context>
<context>
    <name>SizePanel</name>
    <message>
        <source>Width</source>
        <translation>العرض</translation>
    </message>
    <message>
        <source>mm</source>
        <translation>مم</translation>
    </message>
    <message>
        <source>Height</source>
        <translation>الارتفاع</translation>
    </message>
    <message>
        <source>Ratio</source>
        <translation>النسبة</translation>
    </message>
    <message>
        <source>mm (est.)</source>
        <translation>مم (تقديري)</translation>
    </message>
    <message>
        <source>Estimated: the photo&apos;s scale is not calibrated.</source>
        <translation>تقديري: لم تتم معايرة مقياس الصورة.</translation>
    </message>
    <message>
        <source>No face to estimate by: calibrate the photo&apos;s scale to measure.</source>
        <translation>لا يوجد وجه للتقدير به: قم بمعايرة مقياس الصورة للقياس.</translation>
    </message>
    <message>
        <source>Calibrate</source>
        <translation>معايرة</translation>
    </message>
</context>
<context>
    <name>StartupFailurePage</name>
    <message>
        <source>Lumora Cannot Start</source>
        <translation>لا يمكن تشغيل Lumora</translation>
    </message>
    <message>
        <source>Details for support:</source>
        <translation>تفاصيل للدعم:</translation>
    </message>
    <message>
        <source>Try Again</source>
        <translation>حاول مرة أخرى</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>إنهاء</translation>
    </message>
</context>
<context>
    <name>TemplateBrowser</name>
    <message>
        <source>All Collections</source>
        <translation>كل المجموعات</translation>
    </message>
    <message>
        <source>Tooth Contours</source>
        <translation>محيطات الأسنان</translation>
    </message>
</context>
<context>
    <name>ToothPickerDialog</name>
    <message>
        <source>Identify Teeth (%1 remaining)</source>
        <translation>تحديد الأسنان (المتبقي %1)</translation>
    </message>
    <message>
        <source>Which tooth is this outline?</source>
        <translation>لأي سن هذا المحيط؟</translation>
    </message>
</context>
<context>
    <name>VariationBar</name>
    <message>
        <source>Variations</source>
        <translation>البدائل</translation>
    </message>
    <message>
        <source>Variation Menu</source>
        <translation>قائمة البديل</translation>
    </message>
    <message>
        <source>Rename</source>
        <translation>إعادة تسمية</translation>
    </message>
    <message>
        <source>Duplicate</source>
        <translation>تكرار</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>حذف</translation>
    </message>
    <message>
        <source>New Variation</source>
        <translation>بديل جديد</translation>
    </message>
</context>
<context>
    <name>VariationDeleteDialog</name>
    <message>
        <source>Delete Variation</source>
        <translation>حذف البديل</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>حذف</translation>
    </message>
    <message>
        <source>Delete the variation “%1”? This cannot be undone.</source>
        <translation>هل تريد حذف البديل «%1»؟ لا يمكن التراجع عن ذلك.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>إلغاء</translation>
    </message>
</context>
<context>
    <name>VariationRenameDialog</name>
    <message>
        <source>Rename Variation</source>
        <translation>إعادة تسمية البديل</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>الاسم</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>موافق</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>إلغاء</translation>
    </message>
</context>
<context>
    <name>VelloxNode</name>
    <message>
        <source>The view was closed before the task ran.</source>
        <translation>أُغلق العرض قبل تنفيذ المهمة.</translation>
    </message>
    <message>
        <source>Unknown render task kind %1.</source>
        <translation>نوع مهمة عرض غير معروف: %1.</translation>
    </message>
    <message>
        <source>The view has nothing to export.</source>
        <translation>لا يحتوي العرض على شيء لتصديره.</translation>
    </message>
    <message>
        <source>An image of %1 x %2 pixels is larger than this computer can render (%3 pixels a side).</source>
        <translation>الصورة بحجم %1 x %2 بكسل أكبر مما يستطيع هذا الحاسوب عرضه (%3 بكسل لكل ضلع).</translation>
    </message>
    <message>
        <source>The view could not be read back.</source>
        <translation>تعذّرت قراءة محتوى العرض.</translation>
    </message>
    <message>
        <source>The image could not be saved to %1: %2</source>
        <translation>تعذّر حفظ الصورة في %1: %2</translation>
    </message>
    <message>
        <source>The view shows no scene.</source>
        <translation>لا يعرض العرض أي مشهد.</translation>
    </message>
    <message>
        <source>The strokes could not be exported to %1: %2</source>
        <translation>تعذّر تصدير الخطوط إلى %1: %2</translation>
    </message>
    <message>
        <source>The scene has no active design.</source>
        <translation>لا يحتوي المشهد على تصميم نشط.</translation>
    </message>
    <message>
        <source>The design has no tooth outline %1.</source>
        <translation>لا يحتوي التصميم على محيط السن %1.</translation>
    </message>
    <message>
        <source>The image set needs a height between 1 and %1 pixels.</source>
        <translation>يجب أن يكون ارتفاع مجموعة الصور بين 1 و%1 بكسل.</translation>
    </message>
    <message>
        <source>The folder %1 could not be created.</source>
        <translation>تعذّر إنشاء المجلد %1.</translation>
    </message>
    <message>
        <source>The image %1 could not be saved: %2</source>
        <translation>تعذّر حفظ الصورة %1: %2</translation>
    </message>
</context>
<context>
    <name>WinOSMain</name>
    <message>
        <source>&amp;File</source>
        <translation>&amp;ملف</translation>
    </message>
    <message>
        <source>&amp;New Case…</source>
        <translation>حالة &amp;جديدة…</translation>
    </message>
    <message>
        <source>&amp;Open Case</source>
        <translation>&amp;فتح الحالة</translation>
    </message>
    <message>
        <source>&amp;Import a Case…</source>
        <translation>ا&amp;ستيراد حالة…</translation>
    </message>
    <message>
        <source>&amp;Close Case</source>
        <translation>إ&amp;غلاق الحالة</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>إ&amp;نهاء</translation>
    </message>
    <message>
        <source>&amp;Account</source>
        <translation>ال&amp;حساب</translation>
    </message>
    <message>
        <source>&amp;Sign Out</source>
        <translation>تسجيل ال&amp;خروج</translation>
    </message>
    <message>
        <source>&amp;Language</source>
        <translation>ال&amp;لغة</translation>
    </message>
    <message>
        <source>Signed in as %1</source>
        <translation>مسجّل الدخول باسم %1</translation>
    </message>
    <message>
        <source>Nobody is signed in</source>
        <translation>لم يسجّل أحد الدخول</translation>
    </message>
</context>
</TS>

<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>AnnotationPanel</name>
    <message>
        <source>Annotations</source>
        <translation>Пометки</translation>
    </message>
    <message>
        <source>Note</source>
        <translation>Заметка</translation>
    </message>
    <message>
        <source>Comment Pin %1</source>
        <translation>Метка комментария %1</translation>
    </message>
    <message>
        <source>Click the photo to place a pin or a note (choose which above); drag one to move it.</source>
        <translation>Щёлкните по фото, чтобы поставить метку или заметку (выберите вверху); перетащите, чтобы переместить.</translation>
    </message>
    <message>
        <source>Wording of the note</source>
        <translation>Текст заметки</translation>
    </message>
    <message>
        <source>Delete Note</source>
        <translation>Удалить заметку</translation>
    </message>
    <message>
        <source>Delete Pin</source>
        <translation>Удалить метку</translation>
    </message>
</context>
<context>
    <name>CaliperOverlay</name>
    <message>
        <source>mm</source>
        <translation>мм</translation>
    </message>
    <message>
        <source>Accept</source>
        <translation>Принять</translation>
    </message>
    <message>
        <source>Lay the caliper&apos;s ends over a length you know, and type that length.</source>
        <translation>Совместите концы штангенциркуля с известной длиной и введите эту длину.</translation>
    </message>
    <message>
        <source>%1 mm</source>
        <translation>%1 мм</translation>
    </message>
</context>
<context>
    <name>CaseCardContent</name>
    <message>
        <source>Sample</source>
        <translation>Пример</translation>
    </message>
    <message>
        <source>In the cloud</source>
        <translation>В облаке</translation>
    </message>
    <message>
        <source>Case actions</source>
        <translation>Действия со случаем</translation>
    </message>
</context>
<context>
    <name>CaseGalleryModel</name>
    <message>
        <source>The case could not be deleted from the cloud: %1 It is still there; delete it again later.</source>
        <translation>Не удалось удалить случай из облака: %1 Он всё ещё там; удалите его позже ещё раз.</translation>
    </message>
</context>
<context>
    <name>CaseGrid</name>
    <message>
        <source>Open</source>
        <translation>Открыть</translation>
    </message>
    <message>
        <source>Delete…</source>
        <translation>Удалить…</translation>
    </message>
</context>
<context>
    <name>CaseImportDialog</name>
    <message>
        <source>Import a Case</source>
        <translation>Импорт случая</translation>
    </message>
    <message>
        <source>Enter the address of a zipped case folder, for example one a colleague shared with you.</source>
        <translation>Введите адрес архива с папкой случая, например присланного коллегой.</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Остановить</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Import</source>
        <translation>Импортировать</translation>
    </message>
</context>
<context>
    <name>CasePhotosModel</name>
    <message>
        <source>Natural Smile</source>
        <translation>Естественная улыбка</translation>
    </message>
    <message>
        <source>Retracted</source>
        <translation>С ретрактором</translation>
    </message>
    <message>
        <source>Occlusal Maxillary</source>
        <translation>Окклюзионная, верхняя челюсть</translation>
    </message>
    <message>
        <source>12 O&apos;Clock</source>
        <translation>Вид «12 часов»</translation>
    </message>
    <message>
        <source>Left Profile</source>
        <comment>side view</comment>
        <translation>Профиль слева</translation>
    </message>
    <message>
        <source>Right Profile</source>
        <comment>side view</comment>
        <translation>Профиль справа</translation>
    </message>
    <message>
        <source>Left Buccal</source>
        <comment>angled side view</comment>
        <translation>Щёчная слева</translation>
    </message>
    <message>
        <source>Right Buccal</source>
        <comment>angled side view</comment>
        <translation>Щёчная справа</translation>
    </message>
    <message>
        <source>User Photo %1</source>
        <translation>Своя фотография %1</translation>
    </message>
</context>
<context>
    <name>CertificatePrompt</name>
    <message>
        <source>Connect to %1?</source>
        <translation>Подключиться к %1?</translation>
    </message>
    <message>
        <source>This computer does not know the server&apos;s certificate. Compare its fingerprint with the one the server printed when it started, and accept it only when both are the same.</source>
        <translation>Этот компьютер не знает сертификат сервера. Сравните его отпечаток с тем, который сервер вывел при запуске, и принимайте его, только если они совпадают.</translation>
    </message>
    <message>
        <source>Do Not Connect</source>
        <translation>Не подключаться</translation>
    </message>
    <message>
        <source>Accept and Connect</source>
        <translation>Принять и подключиться</translation>
    </message>
</context>
<context>
    <name>CertificateRefusal</name>
    <message>
        <source>Server Certificate Changed</source>
        <translation>Сертификат сервера изменился</translation>
    </message>
    <message>
        <source>The certificate of the server %1 has changed since this computer confirmed it, so Lumora does not connect to it.</source>
        <translation>Сертификат сервера %1 изменился с тех пор, как этот компьютер его подтвердил, поэтому Lumora к нему не подключается.</translation>
    </message>
    <message>
        <source>Confirmed before:</source>
        <translation>Подтверждён ранее:</translation>
    </message>
    <message>
        <source>Presented now:</source>
        <translation>Предъявлен сейчас:</translation>
    </message>
    <message>
        <source>If the clinic replaced the server&apos;s certificate, remove the confirmed fingerprint (the files in the server_trust folder of Lumora&apos;s data folder) and connect again to confirm the new one. Otherwise someone may stand between this computer and the server: ask whoever runs it. Until then, Lumora works on this computer&apos;s copies and sends nothing to the server.</source>
        <translation>Если клиника заменила сертификат сервера, удалите подтверждённый отпечаток (файлы в папке server_trust в папке данных Lumora) и подключитесь снова, чтобы подтвердить новый. В противном случае кто-то может находиться между этим компьютером и сервером: обратитесь к тому, кто его обслуживает. До тех пор Lumora работает с копиями на этом компьютере и ничего не отправляет на сервер.</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
</context>
<context>
    <name>CloudSyncLabel</name>
    <message>
        <source>Only on this computer</source>
        <translation>Только на этом компьютере</translation>
    </message>
    <message>
        <source>Waiting to send to the cloud</source>
        <translation>Ожидает отправки в облако</translation>
    </message>
    <message>
        <source>Saved in the cloud</source>
        <translation>Сохранено в облаке</translation>
    </message>
</context>
<context>
    <name>ColorChip</name>
    <message>
        <source>Colour (mixed)</source>
        <translation>Цвет (разные)</translation>
    </message>
    <message>
        <source>Colour</source>
        <translation>Цвет</translation>
    </message>
</context>
<context>
    <name>DeleteCaseDialog</name>
    <message>
        <source>Delete Case</source>
        <translation>Удалить случай</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Удалить</translation>
    </message>
    <message>
        <source>Delete the case of %1? Its photos and designs will be removed.</source>
        <translation>Удалить случай пациента %1? Его фотографии и дизайны будут удалены.</translation>
    </message>
    <message>
        <source>Delete it from the cloud too</source>
        <translation>Удалить также из облака</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
</context>
<context>
    <name>DesignEditorView</name>
    <message>
        <source>Click the outline&apos;s points one after another, then ✓ to close it; Esc cancels</source>
        <translation>Щёлкайте точки контура одну за другой, затем ✓, чтобы замкнуть его; Esc отменяет</translation>
    </message>
</context>
<context>
    <name>DesignHeader</name>
    <message>
        <source>Back</source>
        <translation>Назад</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>Отменить</translation>
    </message>
    <message>
        <source>Redo</source>
        <translation>Повторить</translation>
    </message>
    <message>
        <source>Zoom Out</source>
        <translation>Уменьшить</translation>
    </message>
    <message>
        <source>Fit</source>
        <translation>По размеру</translation>
    </message>
    <message>
        <source>Zoom In</source>
        <translation>Увеличить</translation>
    </message>
    <message>
        <source>Face Setup</source>
        <translation>Настройка лица</translation>
    </message>
    <message>
        <source>Retracted Match</source>
        <translation>Совмещение с ретрактором</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>Экспорт</translation>
    </message>
</context>
<context>
    <name>DesignInspector</name>
    <message>
        <source>Tooth Contours</source>
        <translation>Контуры зубов</translation>
    </message>
</context>
<context>
    <name>DesignPhotoPanel</name>
    <message>
        <source>Editing</source>
        <translation>Редактирование</translation>
    </message>
    <message>
        <source>On</source>
        <translation>Вкл.</translation>
    </message>
    <message>
        <source>Mouth Masked</source>
        <translation>Рот скрыт</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Выкл.</translation>
    </message>
    <message>
        <source>Photos</source>
        <translation>Фотографии</translation>
    </message>
    <message>
        <source>Edit</source>
        <translation>Изменить</translation>
    </message>
    <message>
        <source>Opacity</source>
        <translation>Непрозрачность</translation>
    </message>
    <message>
        <source>Layers</source>
        <translation>Слои</translation>
    </message>
    <message>
        <source>Design</source>
        <translation>Дизайн</translation>
    </message>
    <message>
        <source>Guides</source>
        <translation>Направляющие</translation>
    </message>
    <message>
        <source>Lock Guides</source>
        <translation>Закрепить направляющие</translation>
    </message>
    <message>
        <source>Measurements</source>
        <translation>Измерения</translation>
    </message>
    <message>
        <source>Simulation</source>
        <translation>Симуляция</translation>
    </message>
    <message>
        <source>Lip Mask</source>
        <translation>Маска губ</translation>
    </message>
    <message>
        <source>A click steps the lip mask through Off, Editing, On and Mouth Masked. Next: %1</source>
        <translation>Щелчок переключает маску губ: Выкл., Правка, Вкл. и Рот скрыт. Далее: %1</translation>
    </message>
    <message>
        <source>Teeth Follow Guide</source>
        <translation>Зубы следуют за направляющей</translation>
    </message>
    <message>
        <source>Reset Lip Mask</source>
        <translation>Сбросить маску губ</translation>
    </message>
    <message>
        <source>%1 turned on</source>
        <translation>%1: включено</translation>
    </message>
    <message>
        <source>%1 turned off</source>
        <translation>%1: выключено</translation>
    </message>
    <message>
        <source>, </source>
        <translation>, </translation>
    </message>
</context>
<context>
    <name>DesignToolBar</name>
    <message>
        <source>More Actions</source>
        <translation>Другие действия</translation>
    </message>
</context>
<context>
    <name>EffectPanel</name>
    <message>
        <source>Tooth Effect (%1 Selected)</source>
        <translation>Эффект для зуба (выбрано: %1)</translation>
    </message>
    <message>
        <source>Global Effect (%1 Selected)</source>
        <translation>Общий эффект (выбрано: %1)</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
    <message>
        <source>Whitening</source>
        <translation>Отбеливание</translation>
    </message>
    <message>
        <source>Highlights</source>
        <translation>Блики</translation>
    </message>
    <message>
        <source>Exposure</source>
        <translation>Экспозиция</translation>
    </message>
    <message>
        <source>Brush Size</source>
        <translation>Размер кисти</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>Сбросить</translation>
    </message>
</context>
<context>
    <name>ExportFileDialog</name>
    <message>
        <source>Export the Design as STL</source>
        <translation>Экспорт дизайна в STL</translation>
    </message>
    <message>
        <source>Export an Image</source>
        <translation>Экспорт изображения</translation>
    </message>
</context>
<context>
    <name>ExportLayoutButtons</name>
    <message>
        <source>Single</source>
        <translation>Одно фото</translation>
    </message>
    <message>
        <source>Horizontal Split</source>
        <translation>Горизонтальное разделение</translation>
    </message>
    <message>
        <source>Vertical Split</source>
        <translation>Вертикальное разделение</translation>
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
        <translation>1200 × 1200 (квадрат)</translation>
    </message>
    <message>
        <source>Format</source>
        <translation>Формат</translation>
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
        <translation>Размер</translation>
    </message>
    <message>
        <source>Black and White</source>
        <translation>Чёрно-белое</translation>
    </message>
    <message>
        <source>Saved as %1</source>
        <translation>Сохранено как %1</translation>
    </message>
    <message>
        <source>Export Image</source>
        <translation>Экспорт изображения</translation>
    </message>
    <message>
        <source>Export STL</source>
        <translation>Экспорт STL</translation>
    </message>
</context>
<context>
    <name>ExportPage</name>
    <message>
        <source>Insufficient Space</source>
        <translation>Недостаточно места</translation>
    </message>
    <message>
        <source>There is not enough free space where the file goes. Free at least 50 MB, or choose another place.</source>
        <translation>В месте сохранения файла недостаточно свободного места. Освободите не менее 50 МБ или выберите другое место.</translation>
    </message>
    <message>
        <source>Error Writing File</source>
        <translation>Ошибка записи файла</translation>
    </message>
    <message>
        <source>The file could not be written there. Choose another folder or file name.</source>
        <translation>Не удалось записать файл в это место. Выберите другую папку или другое имя файла.</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Назад</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>Экспорт</translation>
    </message>
    <message>
        <source>Nothing to Export</source>
        <translation>Нечего экспортировать</translation>
    </message>
    <message>
        <source>This design has no tooth outlines to write as STL. Draw or import outlines first.</source>
        <translation>В этом дизайне нет контуров зубов для записи в STL. Сначала нарисуйте или импортируйте контуры.</translation>
    </message>
</context>
<context>
    <name>ExportProgress</name>
    <message>
        <source>Exporting…</source>
        <translation>Экспорт…</translation>
    </message>
</context>
<context>
    <name>ExportVariationPicker</name>
    <message>
        <source>Design shown in this panel</source>
        <translation>Дизайн, показанный на этой панели</translation>
    </message>
</context>
<context>
    <name>FaceSetupPage</name>
    <message>
        <source>Back</source>
        <translation>Назад</translation>
    </message>
    <message>
        <source>Face Setup &amp; Rotation</source>
        <translation>Настройка и поворот лица</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Далее</translation>
    </message>
    <message>
        <source>%1 degrees</source>
        <translation>%1°</translation>
    </message>
    <message>
        <source>Skip</source>
        <translation>Пропустить</translation>
    </message>
    <message>
        <source>Accept</source>
        <translation>Принять</translation>
    </message>
</context>
<context>
    <name>FileBrowserDialog</name>
    <message>
        <source>There is no folder at this path.</source>
        <translation>По этому пути нет папки.</translation>
    </message>
    <message>
        <source>Something of this name is already in this folder.</source>
        <translation>В этой папке уже есть элемент с таким именем.</translation>
    </message>
    <message>
        <source>The folder could not be made here.</source>
        <translation>Не удалось создать папку здесь.</translation>
    </message>
    <message>
        <source>Up</source>
        <translation>Вверх</translation>
    </message>
    <message>
        <source>New Folder</source>
        <translation>Новая папка</translation>
    </message>
    <message>
        <source>Folder name</source>
        <translation>Имя папки</translation>
    </message>
    <message>
        <source>Create</source>
        <translation>Создать</translation>
    </message>
    <message>
        <source>File name</source>
        <translation>Имя файла</translation>
    </message>
    <message>
        <source>A file of this name exists in this folder. Save again to replace it.</source>
        <translation>В этой папке уже есть файл с таким именем. Сохраните ещё раз, чтобы заменить его.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Открыть</translation>
    </message>
    <message>
        <source>Replace</source>
        <translation>Заменить</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Сохранить</translation>
    </message>
</context>
<context>
    <name>FirebaseCaseDataProvider</name>
    <message>
        <source>Variation</source>
        <translation>Вариант</translation>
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
        <translation>Фото</translation>
    </message>
</context>
<context>
    <name>GalleryEmptyState</name>
    <message>
        <source>Welcome to Lumora</source>
        <translation>Добро пожаловать в Lumora</translation>
    </message>
    <message>
        <source>Create a case for your first patient, then import their photos to design a new smile. The sample cases show what a finished design looks like.</source>
        <translation>Создайте случай для первого пациента и импортируйте его фотографии, чтобы спроектировать новую улыбку. Примеры случаев показывают, как выглядит готовый дизайн.</translation>
    </message>
    <message>
        <source>Create Your First Case</source>
        <translation>Создать первый случай</translation>
    </message>
    <message>
        <source>Explore Sample Cases</source>
        <translation>Посмотреть примеры случаев</translation>
    </message>
    <message>
        <source>Create a case for your first patient, then import their photos to design a new smile.</source>
        <translation>Создайте случай для первого пациента и импортируйте его фотографии, чтобы спроектировать новую улыбку.</translation>
    </message>
</context>
<context>
    <name>GalleryPage</name>
    <message>
        <source>No patient matches “%1”.</source>
        <translation>Нет пациентов, соответствующих запросу «%1».</translation>
    </message>
</context>
<context>
    <name>GalleryToolBar</name>
    <message>
        <source>Cases</source>
        <translation>Случаи</translation>
    </message>
    <message>
        <source>Search patients</source>
        <translation>Поиск пациентов</translation>
    </message>
    <message>
        <source>Last opened</source>
        <translation>Недавние</translation>
    </message>
    <message>
        <source>Last name</source>
        <translation>Фамилия</translation>
    </message>
    <message>
        <source>Sample Cases</source>
        <translation>Примеры случаев</translation>
    </message>
    <message>
        <source>New Case</source>
        <translation>Новый случай</translation>
    </message>
</context>
<context>
    <name>GuideListModel</name>
    <message>
        <source>Midline</source>
        <translation>Срединная линия</translation>
    </message>
    <message>
        <source>Proportion Guide</source>
        <translation>Сетка пропорций</translation>
    </message>
    <message>
        <source>Horizontal Line</source>
        <translation>Горизонтальная линия</translation>
    </message>
    <message>
        <source>Gingival Curve</source>
        <translation>Десневой контур</translation>
    </message>
</context>
<context>
    <name>LMApplicationController</name>
    <message>
        <source>Lumora could not open the store that keeps your account and your cases on this computer, so nobody can sign in.</source>
        <translation>Lumora не удалось открыть хранилище, в котором на этом компьютере хранятся ваша учётная запись и случаи, поэтому войти невозможно.</translation>
    </message>
    <message>
        <source>This account&apos;s cases cannot be kept on this computer: the account&apos;s id names no folder. Ask support to look at the account.</source>
        <translation>Случаи этой учётной записи нельзя хранить на этом компьютере: идентификатор учётной записи не может быть именем папки. Попросите поддержку проверить учётную запись.</translation>
    </message>
    <message>
        <source>Lumora draws your photos and designs with OpenGL 4.1, which this computer&apos;s graphics driver does not provide. Update the graphics driver, then start Lumora again.</source>
        <translation>Lumora рисует ваши фотографии и проекты с помощью OpenGL 4.1, которого нет в графическом драйвере этого компьютера. Обновите графический драйвер и запустите Lumora снова.</translation>
    </message>
    <message>
        <source>Update Required</source>
        <translation>Требуется обновление</translation>
    </message>
    <message>
        <source>Lumora %1 is no longer supported. Please update to version %2 or later, then log in again.</source>
        <translation>Lumora %1 больше не поддерживается. Обновите программу до версии %2 или новее и войдите снова.</translation>
    </message>
    <message>
        <source>The cloud client is starting again.</source>
        <translation>Облачный клиент перезапускается.</translation>
    </message>
</context>
<context>
    <name>LMBackendPlace</name>
    <message>
        <source>Cases kept on this computer</source>
        <translation>Случаи хранятся на этом компьютере</translation>
    </message>
    <message>
        <source>Cases kept on the clinic server %1</source>
        <translation>Случаи хранятся на сервере клиники %1</translation>
    </message>
    <message>
        <source>Type the clinic server&apos;s address, for example server.clinic.lan:8443.</source>
        <translation>Введите адрес сервера клиники, например server.clinic.lan:8443.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a server address: type its name or IP address, and its port after a colon when it is not %2.</source>
        <translation>«%1» — не адрес сервера: введите его имя или IP-адрес и порт после двоеточия, если он не %2.</translation>
    </message>
    <message>
        <source>This run was started for the server %1; start Lumora without LUMORA_SERVER to choose another place.</source>
        <translation>Этот запуск выполнен для сервера %1; запустите Lumora без LUMORA_SERVER, чтобы выбрать другое место.</translation>
    </message>
    <message>
        <source>The place could not be kept in the settings; it stays as it was.</source>
        <translation>Не удалось сохранить место в настройках; оно остаётся прежним.</translation>
    </message>
    <message>
        <source>The server could not be kept in the settings.</source>
        <translation>Не удалось сохранить сервер в настройках.</translation>
    </message>
</context>
<context>
    <name>LMCaseDocumentController</name>
    <message>
        <source>The cloud service is not ready yet. Please try again in a moment.</source>
        <translation>Облачная служба ещё не готова. Повторите попытку чуть позже.</translation>
    </message>
    <message>
        <source>Sign in to create a case.</source>
        <translation>Войдите, чтобы создать случай.</translation>
    </message>
    <message>
        <source>Sign in to delete cases.</source>
        <translation>Войдите, чтобы удалять случаи.</translation>
    </message>
    <message>
        <source>This case is no longer in the gallery.</source>
        <translation>Этого случая больше нет в галерее.</translation>
    </message>
    <message>
        <source>This case was deleted on another device.</source>
        <translation>Этот случай удалён на другом устройстве.</translation>
    </message>
    <message>
        <source>Unnamed Case</source>
        <translation>Случай без названия</translation>
    </message>
    <message>
        <source>The folder &quot;%1&quot; could not be created in %2. Nothing was exported.</source>
        <translation>Не удалось создать папку «%1» в %2. Ничего не экспортировано.</translation>
    </message>
    <message>
        <source>This case is stored in the cloud and hasn&apos;t been downloaded to this device yet.

Connect to the internet and try again.</source>
        <translation>Этот случай хранится в облаке и ещё не загружен на это устройство.

Подключитесь к интернету и повторите попытку.</translation>
    </message>
    <message>
        <source>The case could not be synchronized with the cloud. Please try again.</source>
        <translation>Не удалось синхронизировать случай с облаком. Повторите попытку.</translation>
    </message>
    <message>
        <source>The case folder could not be created on this device.</source>
        <translation>Не удалось создать папку случая на этом устройстве.</translation>
    </message>
    <message>
        <source>The case could not be downloaded from the cloud, so it can&apos;t be opened yet.

%1</source>
        <translation>Не удалось загрузить случай из облака, поэтому его пока нельзя открыть.

%1</translation>
    </message>
    <message>
        <source>The case could not be opened. It was left on this device as it is.

%1</source>
        <translation>Не удалось открыть случай. Он оставлен на этом устройстве без изменений.

%1</translation>
    </message>
    <message>
        <source>Error reading image file.  The file may be corrupt or has an unsupported format.</source>
        <translation>Ошибка чтения файла изображения. Возможно, файл повреждён или имеет неподдерживаемый формат.</translation>
    </message>
    <message>
        <source>Only photo files on this computer can be imported.</source>
        <translation>Импортировать можно только файлы фотографий с этого компьютера.</translation>
    </message>
    <message>
        <source>The file &quot;%1&quot; could not be opened.</source>
        <translation>Не удалось открыть файл «%1».</translation>
    </message>
    <message>
        <source>The photo is too large to import (%1 × %2 pixels). Photos of up to %3 million pixels can be imported.</source>
        <translation>Фотография слишком велика для импорта (%1 × %2 пикселей). Можно импортировать фотографии размером до %3 млн пикселей.</translation>
    </message>
    <message>
        <source>There is not enough memory to import this photo.</source>
        <translation>Недостаточно памяти для импорта этой фотографии.</translation>
    </message>
    <message>
        <source>Cannot change sample case photos.  Please start a new case to import your new patient images.</source>
        <translation>Фотографии примера случая изменить нельзя. Создайте новый случай, чтобы импортировать снимки пациента.</translation>
    </message>
    <message>
        <source>This case can no longer be changed. It may have been deleted on another device.</source>
        <translation>Этот случай больше нельзя изменить. Возможно, он удалён на другом устройстве.</translation>
    </message>
    <message>
        <source>This photo slot does not exist in the case.</source>
        <translation>В этом случае нет такой позиции для фотографии.</translation>
    </message>
    <message>
        <source>Sample cases can be downloaded once you are signed in and connected.</source>
        <translation>Примеры случаев можно загрузить после входа в систему и подключения к сети.</translation>
    </message>
    <message>
        <source>This sample case is not in the published list of sample cases.</source>
        <translation>Этого примера нет в опубликованном списке примеров случаев.</translation>
    </message>
    <message>
        <source>Error downloading sample case</source>
        <translation>Ошибка загрузки примера случая</translation>
    </message>
    <message>
        <source>Error reading sample case data</source>
        <translation>Ошибка чтения данных примера случая</translation>
    </message>
    <message>
        <source>This sample case has the id of one of your own cases; your case was left as it is.</source>
        <translation>У этого примера тот же идентификатор, что и у одного из ваших случаев; ваш случай оставлен без изменений.</translation>
    </message>
    <message>
        <source>Error writing sample case data</source>
        <translation>Ошибка записи данных примера случая</translation>
    </message>
    <message>
        <source>Error reading sample case metadata</source>
        <translation>Ошибка чтения метаданных примера случая</translation>
    </message>
    <message>
        <source>The photo file is incomplete: it ends before the whole photo. It may have been cut short while it was copied or downloaded.</source>
        <translation>Файл фотографии неполный: он обрывается раньше, чем заканчивается фотография. Возможно, он был обрезан при копировании или загрузке.</translation>
    </message>
</context>
<context>
    <name>LMCaseImportController</name>
    <message>
        <source>A case is being imported already. Please wait until it has finished.</source>
        <translation>Уже идёт импорт случая. Дождитесь его завершения.</translation>
    </message>
    <message>
        <source>Cases can only be imported from secure (https) addresses.</source>
        <translation>Случаи можно импортировать только по защищённым адресам (https).</translation>
    </message>
    <message>
        <source>Error downloading case data.  Please check your internet connection and try again.</source>
        <translation>Ошибка загрузки данных случая. Проверьте подключение к интернету и повторите попытку.</translation>
    </message>
    <message>
        <source>The request timed out.  Please check your internet connection and try again.</source>
        <translation>Время ожидания запроса истекло. Проверьте подключение к интернету и повторите попытку.</translation>
    </message>
    <message>
        <source>Error writing case data</source>
        <translation>Ошибка записи данных случая</translation>
    </message>
    <message>
        <source>The downloaded file holds no case.</source>
        <translation>Загруженный файл не содержит случая.</translation>
    </message>
    <message>
        <source>This case is in your gallery already; it was left as it is.</source>
        <translation>Этот случай уже есть в вашей галерее; он оставлен без изменений.</translation>
    </message>
    <message>
        <source>The downloaded case could not be read.</source>
        <translation>Не удалось прочитать загруженный случай.</translation>
    </message>
</context>
<context>
    <name>LMCasePhotoImport</name>
    <message>
        <source>Importing the photo… step %1 of %2</source>
        <translation>Импорт фотографии… шаг %1 из %2</translation>
    </message>
    <message>
        <source>Importing the photo…</source>
        <translation>Импорт фотографии…</translation>
    </message>
    <message>
        <source>Error Reading File</source>
        <translation>Ошибка чтения файла</translation>
    </message>
    <message>
        <source>Invalid format selected.  Please choose a JPG file to import.</source>
        <translation>Выбран неверный формат. Выберите для импорта файл JPG.</translation>
    </message>
</context>
<context>
    <name>LMDesignController</name>
    <message>
        <source>Simulation is not available on non-frontal views.  Select frontal smile or retracted view and try again.</source>
        <translation>Симуляция недоступна для нефронтальных видов. Выберите фронтальный вид улыбки или вид с ретрактором и повторите попытку.</translation>
    </message>
    <message>
        <source>No teeth found in the design.  Please create some teeth before activating the Simulation tool.</source>
        <translation>В дизайне нет зубов. Создайте зубы, прежде чем включать инструмент «Симуляция».</translation>
    </message>
    <message>
        <source>Update Template</source>
        <translation>Обновить шаблон</translation>
    </message>
    <message>
        <source>Update Shape</source>
        <translation>Обновить форму</translation>
    </message>
    <message>
        <source>“%1” was changed on another device while your changes waited to be sent. Yours are kept as “%2”.</source>
        <translation>«%1» был изменён на другом устройстве, пока ваши изменения ждали отправки. Ваши сохранены как «%2».</translation>
    </message>
    <message>
        <source>Another device changed “%1” at the same time. Your changes stay here; its version is kept as “%2”.</source>
        <translation>Другое устройство одновременно изменило «%1». Ваши изменения остаются здесь; его версия сохранена как «%2».</translation>
    </message>
    <message>
        <source>Another device replaced a photo of this case at the same time. Yours is kept as “%1”.</source>
        <translation>Другое устройство одновременно заменило фотографию этого случая. Ваша сохранена как «%1».</translation>
    </message>
    <message>
        <source>“%1” was deleted on another device; its new name was not kept.</source>
        <translation>«%1» был удалён на другом устройстве; новое название не сохранено.</translation>
    </message>
    <message>
        <source>“%1” was deleted on another device. Your changes are kept as “%2”.</source>
        <translation>«%1» был удалён на другом устройстве. Ваши изменения сохранены как «%2».</translation>
    </message>
    <message>
        <source>The teeth follow the guide until it is accepted: click ✓ on the guide, then pick a tooth.</source>
        <translation>Зубы следуют за направляющей, пока она не принята: нажмите ✓ на направляющей, затем выберите зуб.</translation>
    </message>
    <message>
        <source>This outline is locked: it follows the guide and cannot be picked now.</source>
        <translation>Этот контур заблокирован: он следует за направляющей и сейчас не может быть выбран.</translation>
    </message>
    <message>
        <source>This material has no shade for tooth %1: it keeps the standard shade.</source>
        <translation>У этого материала нет оттенка для зуба %1: он сохраняет стандартный оттенок.</translation>
    </message>
    <message>
        <source>This material has no shade for teeth %1: they keep the standard shade.</source>
        <translation>У этого материала нет оттенка для зубов %1: они сохраняют стандартный оттенок.</translation>
    </message>
    <message>
        <source>This design is too large for the cloud (%1 MB); it is kept on this computer only.</source>
        <translation>Этот дизайн слишком велик для облака (%1 МБ); он хранится только на этом компьютере.</translation>
    </message>
</context>
<context>
    <name>LMExportViewController</name>
    <message>
        <source>Single</source>
        <translation>Одно фото</translation>
    </message>
    <message>
        <source>Horizontal Split</source>
        <translation>Горизонтальное разделение</translation>
    </message>
    <message>
        <source>Vertical Split</source>
        <translation>Вертикальное разделение</translation>
    </message>
    <message>
        <source>Unnamed</source>
        <translation>Без названия</translation>
    </message>
</context>
<context>
    <name>LMGalleryController</name>
    <message>
        <source>Unnamed Case</source>
        <translation>Случай без названия</translation>
    </message>
    <message>
        <source>Downloading the sample case…</source>
        <translation>Загрузка примера случая…</translation>
    </message>
    <message>
        <source>Downloading the case from the cloud…</source>
        <translation>Загрузка случая из облака…</translation>
    </message>
    <message>
        <source>Opening the case…</source>
        <translation>Открытие случая…</translation>
    </message>
    <message>
        <source>Newer Case</source>
        <translation>Случай из более новой версии</translation>
    </message>
    <message>
        <source>This case was saved by a newer version of Lumora. Update Lumora to open it.</source>
        <translation>Этот случай сохранён более новой версией Lumora. Обновите Lumora, чтобы открыть его.</translation>
    </message>
    <message>
        <source>Case Not Opened</source>
        <translation>Случай не открыт</translation>
    </message>
    <message>
        <source>The case could not be opened.</source>
        <translation>Не удалось открыть случай.</translation>
    </message>
    <message>
        <source>Download Failed</source>
        <translation>Ошибка загрузки</translation>
    </message>
    <message>
        <source>The case&apos;s design could not be read, so the case was closed unchanged.</source>
        <translation>Не удалось прочитать дизайн случая, поэтому случай закрыт без изменений.</translation>
    </message>
    <message>
        <source>Case Not Created</source>
        <translation>Случай не создан</translation>
    </message>
    <message>
        <source>Case Not Deleted</source>
        <translation>Случай не удалён</translation>
    </message>
    <message>
        <source>Case Deleted</source>
        <translation>Случай удалён</translation>
    </message>
    <message>
        <source>This case was deleted on another device.</source>
        <translation>Этот случай удалён на другом устройстве.</translation>
    </message>
</context>
<context>
    <name>LMLayersModel</name>
    <message>
        <source>Design</source>
        <translation>Дизайн</translation>
    </message>
</context>
<context>
    <name>LMRotationCalibrationController</name>
    <message>
        <source>Define jaw contour</source>
        <translation>Обозначьте контур челюсти</translation>
    </message>
    <message>
        <source>Define right eye contour</source>
        <translation>Обозначьте контур правого глаза</translation>
    </message>
    <message>
        <source>Define left eye contour</source>
        <translation>Обозначьте контур левого глаза</translation>
    </message>
    <message>
        <source>Define outer lip contour</source>
        <translation>Обозначьте внешний контур губ</translation>
    </message>
</context>
<context>
    <name>LMSampleCasesModel</name>
    <message>
        <source>Sample cases are downloaded from the internet, and this computer cannot reach the server. Check its internet connection, then try again.</source>
        <translation>Примеры случаев загружаются из интернета, а этот компьютер не может связаться с сервером. Проверьте подключение к интернету и повторите попытку.</translation>
    </message>
    <message>
        <source>The list of sample cases that the server sent could not be verified, so none is shown. Try again later.</source>
        <translation>Не удалось проверить список примеров, присланный сервером, поэтому ни один не показан. Повторите попытку позже.</translation>
    </message>
    <message>
        <source>Sample cases are downloaded from the server, which publishes none at the moment.</source>
        <translation>Примеры случаев загружаются с сервера, а сейчас он не публикует ни одного.</translation>
    </message>
</context>
<context>
    <name>LMServerConnection</name>
    <message>
        <source>Cases kept on this computer</source>
        <translation>Случаи хранятся на этом компьютере</translation>
    </message>
    <message>
        <source>Connecting to %1…</source>
        <translation>Подключение к %1…</translation>
    </message>
    <message>
        <source>Connected to %1</source>
        <translation>Подключено к %1</translation>
    </message>
    <message numerus="yes">
        <source>%1 is out of reach: %n change(s) waiting to be sent</source>
        <translation>
            <numerusform>%1 недоступен: %n изменение ожидает отправки</numerusform>
            <numerusform>%1 недоступен: %n изменения ожидают отправки</numerusform>
            <numerusform>%1 недоступен: %n изменений ожидают отправки</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 is out of reach: working on this computer&apos;s copies</source>
        <translation>%1 недоступен: работа с копиями на этом компьютере</translation>
    </message>
    <message>
        <source>%1 is a server of another version</source>
        <translation>%1 — сервер другой версии</translation>
    </message>
    <message>
        <source>%1 waits for its certificate to be confirmed</source>
        <translation>%1 ожидает подтверждения сертификата</translation>
    </message>
    <message>
        <source>%1 refused: its certificate changed</source>
        <translation>%1 отклонён: его сертификат изменился</translation>
    </message>
    <message>
        <source>This computer does not know the certificate of the server %1. Its SHA-256 fingerprint is
%2
Compare it with the fingerprint the server printed when it started; accept it only when both are the same.</source>
        <translation>Этот компьютер не знает сертификат сервера %1. Его отпечаток SHA-256:
%2
Сравните его с отпечатком, который сервер вывел при запуске; принимайте, только если они совпадают.</translation>
    </message>
    <message>
        <source>The certificate of the server %1 has changed, so Lumora does not connect to it.
Confirmed before: %2
Presented now: %3
If the clinic replaced the server&apos;s certificate, remove the confirmed fingerprint (the files in the server_trust folder of Lumora&apos;s data folder) and connect again to confirm the new one. Otherwise someone may stand between this computer and the server: ask whoever runs it.</source>
        <translation>Сертификат сервера %1 изменился, поэтому Lumora к нему не подключается.
Подтверждён ранее: %2
Предъявлен сейчас: %3
Если клиника заменила сертификат сервера, удалите подтверждённый отпечаток (файлы в папке server_trust в папке данных Lumora) и подключитесь снова, чтобы подтвердить новый. Иначе кто-то может находиться между этим компьютером и сервером: обратитесь к тому, кто его обслуживает.</translation>
    </message>
    <message>
        <source>The fingerprint could not be kept: %1</source>
        <translation>Не удалось сохранить отпечаток: %1</translation>
    </message>
</context>
<context>
    <name>LMSessionController</name>
    <message>
        <source>Error: %1</source>
        <translation>Ошибка: %1</translation>
    </message>
    <message>
        <source>Unable to create account. Please try again.</source>
        <translation>Не удалось создать учётную запись. Повторите попытку.</translation>
    </message>
    <message>
        <source>The sign-in could not be completed: the cloud did not confirm it (%1). Sign in again.</source>
        <translation>Не удалось завершить вход: облако его не подтвердило (%1). Войдите снова.</translation>
    </message>
    <message>
        <source>Too many failed sign-ins. Please wait a few seconds before you try again.</source>
        <translation>Слишком много неудачных попыток входа. Подождите несколько секунд и попробуйте снова.</translation>
    </message>
    <message numerus="yes">
        <source>Too many failed sign-ins. Please wait %n seconds before you try again.</source>
        <translation>
            <numerusform>Слишком много неудачных попыток входа. Подождите %n секунду и попробуйте снова.</numerusform>
            <numerusform>Слишком много неудачных попыток входа. Подождите %n секунды и попробуйте снова.</numerusform>
            <numerusform>Слишком много неудачных попыток входа. Подождите %n секунд и попробуйте снова.</numerusform>
        </translation>
    </message>
    <message>
        <source>First Name can&apos;t be empty</source>
        <translation>Укажите имя</translation>
    </message>
    <message>
        <source>Last Name can&apos;t be empty</source>
        <translation>Укажите фамилию</translation>
    </message>
    <message>
        <source>Country required</source>
        <translation>Укажите страну</translation>
    </message>
    <message>
        <source>Phone Number can&apos;t be empty</source>
        <translation>Укажите номер телефона</translation>
    </message>
    <message>
        <source>Email can&apos;t be empty</source>
        <translation>Укажите адрес электронной почты</translation>
    </message>
    <message>
        <source>Password can&apos;t be empty</source>
        <translation>Укажите пароль</translation>
    </message>
    <message>
        <source>Password must be at least 8 characters long</source>
        <translation>Пароль должен содержать не менее 8 символов</translation>
    </message>
    <message>
        <source>Connection Error: Please check your network settings and try again.</source>
        <translation>Ошибка подключения: проверьте сетевые настройки и повторите попытку.</translation>
    </message>
    <message>
        <source>You can now log in with your email: </source>
        <translation>Теперь вы можете войти с адресом электронной почты: </translation>
    </message>
    <message>
        <source>Email address or password incorrect</source>
        <translation>Неверный адрес электронной почты или пароль</translation>
    </message>
</context>
<context>
    <name>LMSnapshotListModel</name>
    <message>
        <source>Initial</source>
        <translation>Исходный</translation>
    </message>
    <message>
        <source>Design %1</source>
        <translation>Дизайн %1</translation>
    </message>
</context>
<context>
    <name>LMUpdatesController</name>
    <message>
        <source>Updates are not available on this platform.</source>
        <translation>Обновления недоступны на этой платформе.</translation>
    </message>
</context>
<context>
    <name>LMViewControllerBase</name>
    <message>
        <source>Import Template</source>
        <translation>Импорт шаблона</translation>
    </message>
</context>
<context>
    <name>LibVellox::AnnotationTool</name>
    <message>
        <source>Pin</source>
        <translation>Метка</translation>
    </message>
    <message>
        <source>Note</source>
        <translation>Заметка</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Удалить</translation>
    </message>
</context>
<context>
    <name>LibVellox::BrushTool</name>
    <message>
        <source>Angle Snap</source>
        <translation>Привязка угла</translation>
    </message>
    <message>
        <source>Curve</source>
        <translation>Кривая</translation>
    </message>
    <message>
        <source>Line</source>
        <translation>Линия</translation>
    </message>
    <message>
        <source>Rectangle</source>
        <translation>Прямоугольник</translation>
    </message>
    <message>
        <source>Sketch</source>
        <translation>Эскиз</translation>
    </message>
</context>
<context>
    <name>LibVellox::LipMaskTool</name>
    <message>
        <source>Reset Lip Mask</source>
        <translation>Сбросить маску губ</translation>
    </message>
</context>
<context>
    <name>LibVellox::SelectTransformTool</name>
    <message>
        <source>Mirror</source>
        <translation>Отразить</translation>
    </message>
    <message>
        <source>Duplicate</source>
        <translation>Дублировать</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Удалить</translation>
    </message>
</context>
<context>
    <name>LibVellox::SimulationTool</name>
    <message>
        <source>Smudge</source>
        <translation>Растушёвка</translation>
    </message>
    <message>
        <source>Select Material</source>
        <translation>Выбрать материал</translation>
    </message>
    <message>
        <source>Whitening</source>
        <translation>Отбеливание</translation>
    </message>
</context>
<context>
    <name>LibVellox::ToolManager</name>
    <message>
        <source>Select</source>
        <comment>Selection Tool</comment>
        <translation>Выделение</translation>
    </message>
    <message>
        <source>Tooth</source>
        <translation>Зуб</translation>
    </message>
    <message>
        <source>Shape</source>
        <translation>Форма</translation>
    </message>
    <message>
        <source>Measure</source>
        <translation>Измерение</translation>
    </message>
    <message>
        <source>Simulate</source>
        <translation>Симуляция</translation>
    </message>
    <message>
        <source>Lip Mask</source>
        <translation>Маска губ</translation>
    </message>
    <message>
        <source>No teeth found in the current design.  Please create some teeth before activating the Simulation tool.</source>
        <translation>В текущем дизайне нет зубов. Создайте зубы, прежде чем включать инструмент «Симуляция».</translation>
    </message>
    <message>
        <source>Annotate</source>
        <translation>Пометки</translation>
    </message>
</context>
<context>
    <name>LineStyleButton</name>
    <message>
        <source>Solid</source>
        <translation>Сплошная</translation>
    </message>
    <message>
        <source>Dashed</source>
        <translation>Штриховая</translation>
    </message>
    <message>
        <source>Dotted</source>
        <translation>Точечная</translation>
    </message>
    <message>
        <source>Line</source>
        <translation>Линия</translation>
    </message>
    <message>
        <source>Line (mixed)</source>
        <translation>Линия (разные)</translation>
    </message>
    <message>
        <source>Width</source>
        <translation>Толщина</translation>
    </message>
    <message>
        <source>Style</source>
        <translation>Стиль</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Opening your account&apos;s store on this computer…</source>
        <translation>Открывается хранилище вашей учётной записи на этом компьютере…</translation>
    </message>
</context>
<context>
    <name>MessageDialog</name>
    <message>
        <source>OK</source>
        <translation>ОК</translation>
    </message>
</context>
<context>
    <name>MouthShadowPanel</name>
    <message>
        <source>Mouth Shadow</source>
        <translation>Тень полости рта</translation>
    </message>
    <message>
        <source>Opacity</source>
        <translation>Непрозрачность</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Размер</translation>
    </message>
</context>
<context>
    <name>NewCaseDialog</name>
    <message>
        <source>New Case</source>
        <translation>Новый случай</translation>
    </message>
    <message>
        <source>Create</source>
        <translation>Создать</translation>
    </message>
    <message>
        <source>Whose smile is it? You can change the names later.</source>
        <translation>Чья это улыбка? Имена можно изменить позже.</translation>
    </message>
    <message>
        <source>First Name</source>
        <translation>Имя</translation>
    </message>
    <message>
        <source>Last Name</source>
        <translation>Фамилия</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
</context>
<context>
    <name>OpenCaseBar</name>
    <message>
        <source>Open case</source>
        <translation>Открытый случай</translation>
    </message>
    <message>
        <source>Photos</source>
        <translation>Фотографии</translation>
    </message>
    <message>
        <source>Design</source>
        <translation>Дизайн</translation>
    </message>
    <message>
        <source>Close Case</source>
        <translation>Закрыть случай</translation>
    </message>
</context>
<context>
    <name>OpenCaseProgress</name>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
</context>
<context>
    <name>PhotoImportPopover</name>
    <message>
        <source>Import a Photo</source>
        <translation>Импорт фотографии</translation>
    </message>
    <message>
        <source>Photos</source>
        <translation>Фотографии</translation>
    </message>
    <message>
        <source>Delete Photo</source>
        <translation>Удалить фотографию</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Удалить</translation>
    </message>
    <message>
        <source>Delete this photo? It is removed from the case with its thumbnail and cannot be brought back.</source>
        <translation>Удалить эту фотографию? Она будет удалена из случая вместе с миниатюрой, и вернуть её будет нельзя.</translation>
    </message>
    <message>
        <source>Add Image</source>
        <translation>Добавить изображение</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
</context>
<context>
    <name>PhotoSlot</name>
    <message>
        <source>Replace…</source>
        <translation>Заменить…</translation>
    </message>
    <message>
        <source>Import…</source>
        <translation>Импорт…</translation>
    </message>
    <message>
        <source>Turn left</source>
        <translation>Повернуть влево</translation>
    </message>
    <message>
        <source>Turn right</source>
        <translation>Повернуть вправо</translation>
    </message>
    <message>
        <source>Delete photo</source>
        <translation>Удалить фотографию</translation>
    </message>
</context>
<context>
    <name>PlaceChooser</name>
    <message>
        <source>Where your cases are kept</source>
        <translation>Где хранятся ваши случаи</translation>
    </message>
    <message>
        <source>On this computer</source>
        <translation>На этом компьютере</translation>
    </message>
    <message>
        <source>On a clinic server</source>
        <translation>На сервере клиники</translation>
    </message>
    <message>
        <source>Server address, e.g. server.clinic.lan:8443</source>
        <translation>Адрес сервера, например server.clinic.lan:8443</translation>
    </message>
    <message>
        <source>Use This Place</source>
        <translation>Использовать это место</translation>
    </message>
</context>
<context>
    <name>PointEditButton</name>
    <message>
        <source>Edit Points</source>
        <translation>Править точки</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Midline</source>
        <translation>Срединная линия</translation>
    </message>
    <message>
        <source>Right Eye</source>
        <translation>Правый глаз</translation>
    </message>
    <message>
        <source>Left Eye</source>
        <translation>Левый глаз</translation>
    </message>
    <message>
        <source>Lip Commissure</source>
        <translation>Углы рта</translation>
    </message>
    <message>
        <source>Pupils</source>
        <translation>Зрачки</translation>
    </message>
</context>
<context>
    <name>RetractedMatchPage</name>
    <message>
        <source>Back</source>
        <translation>Назад</translation>
    </message>
    <message>
        <source>Smile &amp; Retracted Matching</source>
        <translation>Совмещение улыбки и снимка с ретрактором</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Далее</translation>
    </message>
    <message>
        <source>1. Position the line at two incisal edge points which are also visible in the natural smiling photo</source>
        <translation>1. Установите линию на две точки режущего края, которые видны и на фотографии естественной улыбки</translation>
    </message>
    <message>
        <source>2. Position the line at the same two points, and use the slider to check the fit and adjust</source>
        <translation>2. Установите линию на те же две точки и с помощью ползунка проверьте совмещение и скорректируйте его</translation>
    </message>
    <message>
        <source>Accept</source>
        <translation>Принять</translation>
    </message>
</context>
<context>
    <name>RulerDeletePopover</name>
    <message>
        <source>Delete Measurement</source>
        <translation>Удалить измерение</translation>
    </message>
</context>
<context>
    <name>SampleCasesDialog</name>
    <message>
        <source>Sample Cases</source>
        <translation>Примеры случаев</translation>
    </message>
    <message>
        <source>No sample cases are published at the moment.</source>
        <translation>Сейчас нет опубликованных примеров случаев.</translation>
    </message>
    <message>
        <source>Try Again</source>
        <translation>Повторить</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
</context>
<context>
    <name>SampleList</name>
    <message>
        <source>Add to My Cases</source>
        <translation>Добавить в мои случаи</translation>
    </message>
</context>
<context>
    <name>ShapeMenu</name>
    <message>
        <source>Shape</source>
        <translation>Форма</translation>
    </message>
    <message>
        <source>Tooth shape: tap for this tooth, hold for both sides</source>
        <translation>Форма зуба: нажмите — для этого зуба, удерживайте — для обеих сторон</translation>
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
        <translation>Войдите в свою учётную запись</translation>
    </message>
    <message>
        <source>Email</source>
        <translation>Электронная почта</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Пароль</translation>
    </message>
    <message>
        <source>Sign In</source>
        <translation>Войти</translation>
    </message>
    <message>
        <source>New to Lumora?</source>
        <translation>Впервые в Lumora?</translation>
    </message>
    <message>
        <source>Create an Account</source>
        <translation>Создать учётную запись</translation>
    </message>
</context>
<context>
    <name>SignUpPage</name>
    <message>
        <source>Create an Account</source>
        <translation>Создать учётную запись</translation>
    </message>
    <message>
        <source>First Name</source>
        <translation>Имя</translation>
    </message>
    <message>
        <source>Last Name</source>
        <translation>Фамилия</translation>
    </message>
    <message>
        <source>Select a country</source>
        <translation>Выберите страну</translation>
    </message>
    <message>
        <source>Phone Number</source>
        <translation>Номер телефона</translation>
    </message>
    <message>
        <source>Email</source>
        <translation>Электронная почта</translation>
    </message>
    <message>
        <source>Password (at least 8 characters)</source>
        <translation>Пароль (не менее 8 символов)</translation>
    </message>
    <message>
        <source>Create Account</source>
        <translation>Создать учётную запись</translation>
    </message>
    <message>
        <source>I already have an account</source>
        <translation>У меня уже есть учётная запись</translation>
    </message>
    <message>
        <source>Signup Successful</source>
        <translation>Регистрация завершена</translation>
    </message>
    <message>
        <source>You can now log in with your email: </source>
        <translation>Теперь вы можете войти с адресом электронной почты: </translation>
    </message>
    <message>
        <source>Sign In</source>
        <translation>Войти</translation>
    </message>
</context>
<context>
    <name>SimulationMaterialPicker</name>
    <message>
        <source>Natural Smile</source>
        <translation>Естественная улыбка</translation>
    </message>
    <message>
        <source>Retracted</source>
        <translation>С ретрактором</translation>
    </message>
    <message>
        <source>Simulation Material</source>
        <translation>Материал симуляции</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Применить</translation>
    </message>
    <message>
        <source>Materials</source>
        <translation>Материалы</translation>
    </message>
    <message>
        <source>Case Photos</source>
        <translation>Фотографии случая</translation>
    </message>
</context>
<context>
    <name>SimulationUnavailableDialog</name>
    <message>
        <source>Simulation Not Available</source>
        <translation>Симуляция недоступна</translation>
    </message>
</context>
<context>
    <name>SizePanel</name>
    <message>
        <source>Width</source>
        <translation>Ширина</translation>
    </message>
    <message>
        <source>mm</source>
        <translation>мм</translation>
    </message>
    <message>
        <source>Height</source>
        <translation>Высота</translation>
    </message>
    <message>
        <source>Ratio</source>
        <translation>Соотношение</translation>
    </message>
    <message>
        <source>mm (est.)</source>
        <translation>мм (оценка)</translation>
    </message>
    <message>
        <source>Estimated: the photo&apos;s scale is not calibrated.</source>
        <translation>Оценка: масштаб фото не откалиброван.</translation>
    </message>
    <message>
        <source>No face to estimate by: calibrate the photo&apos;s scale to measure.</source>
        <translation>Нет лица для оценки: откалибруйте масштаб фотографии, чтобы измерять.</translation>
    </message>
    <message>
        <source>Calibrate</source>
        <translation>Откалибровать</translation>
    </message>
</context>
<context>
    <name>StartupFailurePage</name>
    <message>
        <source>Lumora Cannot Start</source>
        <translation>Lumora не может запуститься</translation>
    </message>
    <message>
        <source>Details for support:</source>
        <translation>Подробности для поддержки:</translation>
    </message>
    <message>
        <source>Try Again</source>
        <translation>Повторить</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Выход</translation>
    </message>
</context>
<context>
    <name>TemplateBrowser</name>
    <message>
        <source>All Collections</source>
        <translation>Все коллекции</translation>
    </message>
    <message>
        <source>Tooth Contours</source>
        <translation>Контуры зубов</translation>
    </message>
</context>
<context>
    <name>ToothPickerDialog</name>
    <message>
        <source>Identify Teeth (%1 remaining)</source>
        <translation>Определите зубы (осталось: %1)</translation>
    </message>
    <message>
        <source>Which tooth is this outline?</source>
        <translation>Какому зубу соответствует этот контур?</translation>
    </message>
</context>
<context>
    <name>VariationBar</name>
    <message>
        <source>Variations</source>
        <translation>Варианты</translation>
    </message>
    <message>
        <source>Variation Menu</source>
        <translation>Меню варианта</translation>
    </message>
    <message>
        <source>Rename</source>
        <translation>Переименовать</translation>
    </message>
    <message>
        <source>Duplicate</source>
        <translation>Дублировать</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Удалить</translation>
    </message>
    <message>
        <source>New Variation</source>
        <translation>Новый вариант</translation>
    </message>
</context>
<context>
    <name>VariationDeleteDialog</name>
    <message>
        <source>Delete Variation</source>
        <translation>Удалить вариант</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Удалить</translation>
    </message>
    <message>
        <source>Delete the variation “%1”? This cannot be undone.</source>
        <translation>Удалить вариант «%1»? Это действие нельзя отменить.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
</context>
<context>
    <name>VariationRenameDialog</name>
    <message>
        <source>Rename Variation</source>
        <translation>Переименовать вариант</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Название</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>ОК</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
</context>
<context>
    <name>VelloxNode</name>
    <message>
        <source>The view was closed before the task ran.</source>
        <translation>Вид закрыт до выполнения задачи.</translation>
    </message>
    <message>
        <source>Unknown render task kind %1.</source>
        <translation>Неизвестный тип задачи отрисовки: %1.</translation>
    </message>
    <message>
        <source>The view has nothing to export.</source>
        <translation>В этом виде нечего экспортировать.</translation>
    </message>
    <message>
        <source>An image of %1 x %2 pixels is larger than this computer can render (%3 pixels a side).</source>
        <translation>Изображение %1 x %2 пикселей больше, чем может отрисовать этот компьютер (%3 пикселей по стороне).</translation>
    </message>
    <message>
        <source>The view could not be read back.</source>
        <translation>Не удалось считать содержимое вида.</translation>
    </message>
    <message>
        <source>The image could not be saved to %1: %2</source>
        <translation>Не удалось сохранить изображение в %1: %2</translation>
    </message>
    <message>
        <source>The view shows no scene.</source>
        <translation>Вид не показывает сцену.</translation>
    </message>
    <message>
        <source>The strokes could not be exported to %1: %2</source>
        <translation>Не удалось экспортировать штрихи в %1: %2</translation>
    </message>
    <message>
        <source>The scene has no active design.</source>
        <translation>В сцене нет активного дизайна.</translation>
    </message>
    <message>
        <source>The design has no tooth outline %1.</source>
        <translation>В дизайне нет контура зуба %1.</translation>
    </message>
    <message>
        <source>The image set needs a height between 1 and %1 pixels.</source>
        <translation>Высота набора изображений должна быть от 1 до %1 пикселей.</translation>
    </message>
    <message>
        <source>The folder %1 could not be created.</source>
        <translation>Не удалось создать папку %1.</translation>
    </message>
    <message>
        <source>The image %1 could not be saved: %2</source>
        <translation>Не удалось сохранить изображение %1: %2</translation>
    </message>
</context>
<context>
    <name>WinOSMain</name>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Файл</translation>
    </message>
    <message>
        <source>&amp;New Case…</source>
        <translation>&amp;Новый случай…</translation>
    </message>
    <message>
        <source>&amp;Open Case</source>
        <translation>&amp;Открыть случай</translation>
    </message>
    <message>
        <source>&amp;Import a Case…</source>
        <translation>&amp;Импорт случая…</translation>
    </message>
    <message>
        <source>&amp;Close Case</source>
        <translation>&amp;Закрыть случай</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>В&amp;ыход</translation>
    </message>
    <message>
        <source>&amp;Account</source>
        <translation>&amp;Учётная запись</translation>
    </message>
    <message>
        <source>&amp;Sign Out</source>
        <translation>&amp;Выйти</translation>
    </message>
    <message>
        <source>&amp;Language</source>
        <translation>&amp;Язык</translation>
    </message>
    <message>
        <source>Signed in as %1</source>
        <translation>Вход выполнен: %1</translation>
    </message>
    <message>
        <source>Nobody is signed in</source>
        <translation>Никто не вошёл</translation>
    </message>
</context>
</TS>

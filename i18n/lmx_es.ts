<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es_ES">
<context>
    <name>AnnotationPanel</name>
    <message>
        <source>Annotations</source>
        <translation>Anotaciones</translation>
    </message>
    <message>
        <source>Note</source>
        <translation>Nota</translation>
    </message>
    <message>
        <source>Comment Pin %1</source>
        <translation>Marcador de comentario %1</translation>
    </message>
    <message>
        <source>Click the photo to place a pin or a note (choose which above); drag one to move it.</source>
        <translation>Haga clic en la foto para colocar un marcador o una nota (elija cuál arriba); arrastre uno para moverlo.</translation>
    </message>
    <message>
        <source>Wording of the note</source>
        <translation>Texto de la nota</translation>
    </message>
    <message>
        <source>Delete Note</source>
        <translation>Eliminar nota</translation>
    </message>
    <message>
        <source>Delete Pin</source>
        <translation>Eliminar marcador</translation>
    </message>
</context>
<context>
    <name>CaliperOverlay</name>
    <message>
        <source>mm</source>
        <translation>mm</translation>
    </message>
    <message>
        <source>Accept</source>
        <translation>Aceptar</translation>
    </message>
    <message>
        <source>Lay the caliper&apos;s ends over a length you know, and type that length.</source>
        <translation>Coloque los extremos del calibre sobre una longitud que conozca y escriba esa longitud.</translation>
    </message>
    <message>
        <source>%1 mm</source>
        <translation>%1 mm</translation>
    </message>
</context>
<context>
    <name>CaseCardContent</name>
    <message>
        <source>Sample</source>
        <translation>Ejemplo</translation>
    </message>
    <message>
        <source>In the cloud</source>
        <translation>En la nube</translation>
    </message>
    <message>
        <source>Case actions</source>
        <translation>Acciones del caso</translation>
    </message>
</context>
<context>
    <name>CaseGalleryModel</name>
    <message>
        <source>The case could not be deleted from the cloud: %1 It is still there; delete it again later.</source>
        <translation>No se pudo eliminar el caso de la nube: %1 Sigue ahí; vuelva a eliminarlo más tarde.</translation>
    </message>
</context>
<context>
    <name>CaseGrid</name>
    <message>
        <source>Open</source>
        <translation>Abrir</translation>
    </message>
    <message>
        <source>Delete…</source>
        <translation>Eliminar…</translation>
    </message>
</context>
<context>
    <name>CaseImportDialog</name>
    <message>
        <source>Import a Case</source>
        <translation>Importar un caso</translation>
    </message>
    <message>
        <source>Enter the address of a zipped case folder, for example one a colleague shared with you.</source>
        <translation>Introduzca la dirección de una carpeta de caso comprimida, por ejemplo una que haya compartido con usted un colega.</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Detener</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Import</source>
        <translation>Importar</translation>
    </message>
</context>
<context>
    <name>CasePhotosModel</name>
    <message>
        <source>Natural Smile</source>
        <translation>Sonrisa natural</translation>
    </message>
    <message>
        <source>Retracted</source>
        <translation>Con retractores</translation>
    </message>
    <message>
        <source>Occlusal Maxillary</source>
        <translation>Oclusal maxilar</translation>
    </message>
    <message>
        <source>12 O&apos;Clock</source>
        <translation>Vista de las 12</translation>
    </message>
    <message>
        <source>Left Profile</source>
        <comment>side view</comment>
        <translation>Perfil izquierdo</translation>
    </message>
    <message>
        <source>Right Profile</source>
        <comment>side view</comment>
        <translation>Perfil derecho</translation>
    </message>
    <message>
        <source>Left Buccal</source>
        <comment>angled side view</comment>
        <translation>Bucal izquierda</translation>
    </message>
    <message>
        <source>Right Buccal</source>
        <comment>angled side view</comment>
        <translation>Bucal derecha</translation>
    </message>
    <message>
        <source>User Photo %1</source>
        <translation>Foto propia %1</translation>
    </message>
</context>
<context>
    <name>CertificatePrompt</name>
    <message>
        <source>Connect to %1?</source>
        <translation>¿Conectarse a %1?</translation>
    </message>
    <message>
        <source>This computer does not know the server&apos;s certificate. Compare its fingerprint with the one the server printed when it started, and accept it only when both are the same.</source>
        <translation>Este ordenador no conoce el certificado del servidor. Compare su huella con la que mostró el servidor al arrancar y acéptelo solo si ambas coinciden.</translation>
    </message>
    <message>
        <source>Do Not Connect</source>
        <translation>No conectar</translation>
    </message>
    <message>
        <source>Accept and Connect</source>
        <translation>Aceptar y conectar</translation>
    </message>
</context>
<context>
    <name>CertificateRefusal</name>
    <message>
        <source>Server Certificate Changed</source>
        <translation>El certificado del servidor ha cambiado</translation>
    </message>
    <message>
        <source>The certificate of the server %1 has changed since this computer confirmed it, so Lumora does not connect to it.</source>
        <translation>El certificado del servidor %1 ha cambiado desde que este ordenador lo confirmó, por lo que Lumora no se conecta a él.</translation>
    </message>
    <message>
        <source>Confirmed before:</source>
        <translation>Confirmado antes:</translation>
    </message>
    <message>
        <source>Presented now:</source>
        <translation>Presentado ahora:</translation>
    </message>
    <message>
        <source>If the clinic replaced the server&apos;s certificate, remove the confirmed fingerprint (the files in the server_trust folder of Lumora&apos;s data folder) and connect again to confirm the new one. Otherwise someone may stand between this computer and the server: ask whoever runs it. Until then, Lumora works on this computer&apos;s copies and sends nothing to the server.</source>
        <translation>Si la clínica sustituyó el certificado del servidor, elimine la huella confirmada (los archivos de la carpeta server_trust dentro de la carpeta de datos de Lumora) y vuelva a conectarse para confirmar la nueva. Si no, puede que alguien se interponga entre este ordenador y el servidor: pregunte a quien lo administra. Hasta entonces, Lumora trabaja con las copias de este ordenador y no envía nada al servidor.</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Cerrar</translation>
    </message>
</context>
<context>
    <name>CloudSyncLabel</name>
    <message>
        <source>Only on this computer</source>
        <translation>Solo en este ordenador</translation>
    </message>
    <message>
        <source>Waiting to send to the cloud</source>
        <translation>Pendiente de enviar a la nube</translation>
    </message>
    <message>
        <source>Saved in the cloud</source>
        <translation>Guardado en la nube</translation>
    </message>
</context>
<context>
    <name>ColorChip</name>
    <message>
        <source>Colour (mixed)</source>
        <translation>Color (mixto)</translation>
    </message>
    <message>
        <source>Colour</source>
        <translation>Color</translation>
    </message>
</context>
<context>
    <name>DeleteCaseDialog</name>
    <message>
        <source>Delete Case</source>
        <translation>Eliminar caso</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Eliminar</translation>
    </message>
    <message>
        <source>Delete the case of %1? Its photos and designs will be removed.</source>
        <translation>¿Eliminar el caso de %1? Se eliminarán sus fotos y diseños.</translation>
    </message>
    <message>
        <source>Delete it from the cloud too</source>
        <translation>Eliminarlo también de la nube</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
</context>
<context>
    <name>DesignEditorView</name>
    <message>
        <source>Click the outline&apos;s points one after another, then ✓ to close it; Esc cancels</source>
        <translation>Haga clic en los puntos del contorno uno tras otro y luego en ✓ para cerrarlo; Esc cancela</translation>
    </message>
</context>
<context>
    <name>DesignHeader</name>
    <message>
        <source>Back</source>
        <translation>Atrás</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>Deshacer</translation>
    </message>
    <message>
        <source>Redo</source>
        <translation>Rehacer</translation>
    </message>
    <message>
        <source>Zoom Out</source>
        <translation>Alejar</translation>
    </message>
    <message>
        <source>Fit</source>
        <translation>Ajustar</translation>
    </message>
    <message>
        <source>Zoom In</source>
        <translation>Acercar</translation>
    </message>
    <message>
        <source>Face Setup</source>
        <translation>Ajuste facial</translation>
    </message>
    <message>
        <source>Retracted Match</source>
        <translation>Ajuste con retractores</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>Exportar</translation>
    </message>
</context>
<context>
    <name>DesignInspector</name>
    <message>
        <source>Tooth Contours</source>
        <translation>Contornos dentales</translation>
    </message>
</context>
<context>
    <name>DesignPhotoPanel</name>
    <message>
        <source>Editing</source>
        <translation>Edición</translation>
    </message>
    <message>
        <source>On</source>
        <translation>Activada</translation>
    </message>
    <message>
        <source>Mouth Masked</source>
        <translation>Boca enmascarada</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Desactivada</translation>
    </message>
    <message>
        <source>Photos</source>
        <translation>Fotos</translation>
    </message>
    <message>
        <source>Edit</source>
        <translation>Editar</translation>
    </message>
    <message>
        <source>Opacity</source>
        <translation>Opacidad</translation>
    </message>
    <message>
        <source>Layers</source>
        <translation>Capas</translation>
    </message>
    <message>
        <source>Design</source>
        <translation>Diseño</translation>
    </message>
    <message>
        <source>Guides</source>
        <translation>Guías</translation>
    </message>
    <message>
        <source>Lock Guides</source>
        <translation>Bloquear guías</translation>
    </message>
    <message>
        <source>Measurements</source>
        <translation>Mediciones</translation>
    </message>
    <message>
        <source>Simulation</source>
        <translation>Simulación</translation>
    </message>
    <message>
        <source>Lip Mask</source>
        <translation>Máscara labial</translation>
    </message>
    <message>
        <source>A click steps the lip mask through Off, Editing, On and Mouth Masked. Next: %1</source>
        <translation>Un clic pasa la máscara de labios por Desactivada, Edición, Activada y Boca enmascarada. Siguiente: %1</translation>
    </message>
    <message>
        <source>Teeth Follow Guide</source>
        <translation>Dientes siguen la guía</translation>
    </message>
    <message>
        <source>Reset Lip Mask</source>
        <translation>Restablecer máscara labial</translation>
    </message>
    <message>
        <source>%1 turned on</source>
        <translation>%1 activado</translation>
    </message>
    <message>
        <source>%1 turned off</source>
        <translation>%1 desactivado</translation>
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
        <translation>Más acciones</translation>
    </message>
</context>
<context>
    <name>EffectPanel</name>
    <message>
        <source>Tooth Effect (%1 Selected)</source>
        <translation>Efecto dental (%1 seleccionados)</translation>
    </message>
    <message>
        <source>Global Effect (%1 Selected)</source>
        <translation>Efecto global (%1 seleccionados)</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Cerrar</translation>
    </message>
    <message>
        <source>Whitening</source>
        <translation>Blanqueamiento</translation>
    </message>
    <message>
        <source>Highlights</source>
        <translation>Brillos</translation>
    </message>
    <message>
        <source>Exposure</source>
        <translation>Exposición</translation>
    </message>
    <message>
        <source>Brush Size</source>
        <translation>Tamaño del pincel</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>Restablecer</translation>
    </message>
</context>
<context>
    <name>ExportFileDialog</name>
    <message>
        <source>Export the Design as STL</source>
        <translation>Exportar el diseño como STL</translation>
    </message>
    <message>
        <source>Export an Image</source>
        <translation>Exportar una imagen</translation>
    </message>
</context>
<context>
    <name>ExportLayoutButtons</name>
    <message>
        <source>Single</source>
        <translation>Individual</translation>
    </message>
    <message>
        <source>Horizontal Split</source>
        <translation>División horizontal</translation>
    </message>
    <message>
        <source>Vertical Split</source>
        <translation>División vertical</translation>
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
        <translation>1200 × 1200 (cuadrado)</translation>
    </message>
    <message>
        <source>Format</source>
        <translation>Formato</translation>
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
        <translation>Tamaño</translation>
    </message>
    <message>
        <source>Black and White</source>
        <translation>Blanco y negro</translation>
    </message>
    <message>
        <source>Saved as %1</source>
        <translation>Guardado como %1</translation>
    </message>
    <message>
        <source>Export Image</source>
        <translation>Exportar imagen</translation>
    </message>
    <message>
        <source>Export STL</source>
        <translation>Exportar STL</translation>
    </message>
</context>
<context>
    <name>ExportPage</name>
    <message>
        <source>Insufficient Space</source>
        <translation>Espacio insuficiente</translation>
    </message>
    <message>
        <source>There is not enough free space where the file goes. Free at least 50 MB, or choose another place.</source>
        <translation>No hay suficiente espacio libre en el destino del archivo. Libere al menos 50 MB o elija otra ubicación.</translation>
    </message>
    <message>
        <source>Error Writing File</source>
        <translation>Error al escribir el archivo</translation>
    </message>
    <message>
        <source>The file could not be written there. Choose another folder or file name.</source>
        <translation>No se pudo escribir el archivo en esa ubicación. Elija otra carpeta u otro nombre de archivo.</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Atrás</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>Exportar</translation>
    </message>
    <message>
        <source>Nothing to Export</source>
        <translation>Nada que exportar</translation>
    </message>
    <message>
        <source>This design has no tooth outlines to write as STL. Draw or import outlines first.</source>
        <translation>Este diseño no tiene contornos de dientes que escribir como STL. Dibuje o importe contornos primero.</translation>
    </message>
</context>
<context>
    <name>ExportProgress</name>
    <message>
        <source>Exporting…</source>
        <translation>Exportando…</translation>
    </message>
</context>
<context>
    <name>ExportVariationPicker</name>
    <message>
        <source>Design shown in this panel</source>
        <translation>Diseño que se muestra en este panel</translation>
    </message>
</context>
<context>
    <name>FaceSetupPage</name>
    <message>
        <source>Back</source>
        <translation>Atrás</translation>
    </message>
    <message>
        <source>Face Setup &amp; Rotation</source>
        <translation>Ajuste facial y rotación</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Siguiente</translation>
    </message>
    <message>
        <source>%1 degrees</source>
        <translation>%1 grados</translation>
    </message>
    <message>
        <source>Skip</source>
        <translation>Omitir</translation>
    </message>
    <message>
        <source>Accept</source>
        <translation>Aceptar</translation>
    </message>
</context>
<context>
    <name>FileBrowserDialog</name>
    <message>
        <source>There is no folder at this path.</source>
        <translation>No hay ninguna carpeta en esta ruta.</translation>
    </message>
    <message>
        <source>Something of this name is already in this folder.</source>
        <translation>Ya hay algo con este nombre en esta carpeta.</translation>
    </message>
    <message>
        <source>The folder could not be made here.</source>
        <translation>No se pudo crear la carpeta aquí.</translation>
    </message>
    <message>
        <source>Up</source>
        <translation>Subir</translation>
    </message>
    <message>
        <source>New Folder</source>
        <translation>Nueva carpeta</translation>
    </message>
    <message>
        <source>Folder name</source>
        <translation>Nombre de la carpeta</translation>
    </message>
    <message>
        <source>Create</source>
        <translation>Crear</translation>
    </message>
    <message>
        <source>File name</source>
        <translation>Nombre del archivo</translation>
    </message>
    <message>
        <source>A file of this name exists in this folder. Save again to replace it.</source>
        <translation>Ya hay un archivo con este nombre en esta carpeta. Guarde de nuevo para reemplazarlo.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Abrir</translation>
    </message>
    <message>
        <source>Replace</source>
        <translation>Reemplazar</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Guardar</translation>
    </message>
</context>
<context>
    <name>FirebaseCaseDataProvider</name>
    <message>
        <source>Variation</source>
        <translation>Variante</translation>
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
        <translation>Foto</translation>
    </message>
</context>
<context>
    <name>GalleryEmptyState</name>
    <message>
        <source>Welcome to Lumora</source>
        <translation>Bienvenido a Lumora</translation>
    </message>
    <message>
        <source>Create a case for your first patient, then import their photos to design a new smile. The sample cases show what a finished design looks like.</source>
        <translation>Cree un caso para su primer paciente e importe sus fotos para diseñar una nueva sonrisa. Los casos de ejemplo muestran cómo es un diseño terminado.</translation>
    </message>
    <message>
        <source>Create Your First Case</source>
        <translation>Cree su primer caso</translation>
    </message>
    <message>
        <source>Explore Sample Cases</source>
        <translation>Ver los casos de ejemplo</translation>
    </message>
    <message>
        <source>Create a case for your first patient, then import their photos to design a new smile.</source>
        <translation>Cree un caso para su primer paciente e importe sus fotos para diseñar una nueva sonrisa.</translation>
    </message>
</context>
<context>
    <name>GalleryPage</name>
    <message>
        <source>No patient matches “%1”.</source>
        <translation>Ningún paciente coincide con «%1».</translation>
    </message>
</context>
<context>
    <name>GalleryToolBar</name>
    <message>
        <source>Cases</source>
        <translation>Casos</translation>
    </message>
    <message>
        <source>Search patients</source>
        <translation>Buscar pacientes</translation>
    </message>
    <message>
        <source>Last opened</source>
        <translation>Recientes</translation>
    </message>
    <message>
        <source>Last name</source>
        <translation>Apellido</translation>
    </message>
    <message>
        <source>Sample Cases</source>
        <translation>Casos de ejemplo</translation>
    </message>
    <message>
        <source>New Case</source>
        <translation>Nuevo caso</translation>
    </message>
</context>
<context>
    <name>GuideListModel</name>
    <message>
        <source>Midline</source>
        <translation>Línea media</translation>
    </message>
    <message>
        <source>Proportion Guide</source>
        <translation>Guía de proporciones</translation>
    </message>
    <message>
        <source>Horizontal Line</source>
        <translation>Línea horizontal</translation>
    </message>
    <message>
        <source>Gingival Curve</source>
        <translation>Curva gingival</translation>
    </message>
</context>
<context>
    <name>LMApplicationController</name>
    <message>
        <source>Lumora could not open the store that keeps your account and your cases on this computer, so nobody can sign in.</source>
        <translation>Lumora no pudo abrir el almacén que guarda su cuenta y sus casos en este ordenador, por lo que nadie puede iniciar sesión.</translation>
    </message>
    <message>
        <source>This account&apos;s cases cannot be kept on this computer: the account&apos;s id names no folder. Ask support to look at the account.</source>
        <translation>Los casos de esta cuenta no se pueden guardar en este ordenador: el identificador de la cuenta no sirve como nombre de carpeta. Pida al soporte que revise la cuenta.</translation>
    </message>
    <message>
        <source>Lumora draws your photos and designs with OpenGL 4.1, which this computer&apos;s graphics driver does not provide. Update the graphics driver, then start Lumora again.</source>
        <translation>Lumora dibuja sus fotos y diseños con OpenGL 4.1, que el controlador gráfico de este ordenador no ofrece. Actualice el controlador gráfico y vuelva a iniciar Lumora.</translation>
    </message>
    <message>
        <source>Update Required</source>
        <translation>Actualización necesaria</translation>
    </message>
    <message>
        <source>Lumora %1 is no longer supported. Please update to version %2 or later, then log in again.</source>
        <translation>Lumora %1 ya no es compatible. Actualice a la versión %2 o posterior y vuelva a iniciar sesión.</translation>
    </message>
    <message>
        <source>The cloud client is starting again.</source>
        <translation>El cliente de la nube se está reiniciando.</translation>
    </message>
</context>
<context>
    <name>LMBackendPlace</name>
    <message>
        <source>Cases kept on this computer</source>
        <translation>Casos guardados en este ordenador</translation>
    </message>
    <message>
        <source>Cases kept on the clinic server %1</source>
        <translation>Casos guardados en el servidor de la clínica %1</translation>
    </message>
    <message>
        <source>Type the clinic server&apos;s address, for example server.clinic.lan:8443.</source>
        <translation>Escriba la dirección del servidor de la clínica, por ejemplo server.clinic.lan:8443.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a server address: type its name or IP address, and its port after a colon when it is not %2.</source>
        <translation>«%1» no es una dirección de servidor: escriba su nombre o dirección IP y, tras dos puntos, su puerto si no es %2.</translation>
    </message>
    <message>
        <source>This run was started for the server %1; start Lumora without LUMORA_SERVER to choose another place.</source>
        <translation>Esta ejecución se inició para el servidor %1; inicie Lumora sin LUMORA_SERVER para elegir otro lugar.</translation>
    </message>
    <message>
        <source>The place could not be kept in the settings; it stays as it was.</source>
        <translation>No se pudo guardar el lugar en la configuración; se mantiene como estaba.</translation>
    </message>
    <message>
        <source>The server could not be kept in the settings.</source>
        <translation>No se pudo guardar el servidor en la configuración.</translation>
    </message>
</context>
<context>
    <name>LMCaseDocumentController</name>
    <message>
        <source>The cloud service is not ready yet. Please try again in a moment.</source>
        <translation>El servicio en la nube aún no está listo. Vuelva a intentarlo en un momento.</translation>
    </message>
    <message>
        <source>Sign in to create a case.</source>
        <translation>Inicie sesión para crear un caso.</translation>
    </message>
    <message>
        <source>Sign in to delete cases.</source>
        <translation>Inicie sesión para eliminar casos.</translation>
    </message>
    <message>
        <source>This case is no longer in the gallery.</source>
        <translation>Este caso ya no está en la galería.</translation>
    </message>
    <message>
        <source>This case was deleted on another device.</source>
        <translation>Este caso se eliminó en otro dispositivo.</translation>
    </message>
    <message>
        <source>Unnamed Case</source>
        <translation>Caso sin nombre</translation>
    </message>
    <message>
        <source>The folder &quot;%1&quot; could not be created in %2. Nothing was exported.</source>
        <translation>No se pudo crear la carpeta «%1» en %2. No se exportó nada.</translation>
    </message>
    <message>
        <source>This case is stored in the cloud and hasn&apos;t been downloaded to this device yet.

Connect to the internet and try again.</source>
        <translation>Este caso está guardado en la nube y aún no se ha descargado en este dispositivo.

Conéctese a Internet y vuelva a intentarlo.</translation>
    </message>
    <message>
        <source>The case could not be synchronized with the cloud. Please try again.</source>
        <translation>No se pudo sincronizar el caso con la nube. Vuelva a intentarlo.</translation>
    </message>
    <message>
        <source>The case folder could not be created on this device.</source>
        <translation>No se pudo crear la carpeta del caso en este dispositivo.</translation>
    </message>
    <message>
        <source>The case could not be downloaded from the cloud, so it can&apos;t be opened yet.

%1</source>
        <translation>No se pudo descargar el caso de la nube, por lo que aún no se puede abrir.

%1</translation>
    </message>
    <message>
        <source>The case could not be opened. It was left on this device as it is.

%1</source>
        <translation>No se pudo abrir el caso. Se ha dejado tal como estaba en este dispositivo.

%1</translation>
    </message>
    <message>
        <source>Error reading image file.  The file may be corrupt or has an unsupported format.</source>
        <translation>Error al leer el archivo de imagen. Puede que el archivo esté dañado o que su formato no sea compatible.</translation>
    </message>
    <message>
        <source>Only photo files on this computer can be imported.</source>
        <translation>Solo se pueden importar archivos de fotos de este ordenador.</translation>
    </message>
    <message>
        <source>The file &quot;%1&quot; could not be opened.</source>
        <translation>No se pudo abrir el archivo «%1».</translation>
    </message>
    <message>
        <source>The photo is too large to import (%1 × %2 pixels). Photos of up to %3 million pixels can be imported.</source>
        <translation>La foto es demasiado grande para importarla (%1 × %2 píxeles). Se pueden importar fotos de hasta %3 millones de píxeles.</translation>
    </message>
    <message>
        <source>There is not enough memory to import this photo.</source>
        <translation>No hay memoria suficiente para importar esta foto.</translation>
    </message>
    <message>
        <source>Cannot change sample case photos.  Please start a new case to import your new patient images.</source>
        <translation>No se pueden cambiar las fotos de un caso de ejemplo. Cree un caso nuevo para importar las imágenes de su paciente.</translation>
    </message>
    <message>
        <source>This case can no longer be changed. It may have been deleted on another device.</source>
        <translation>Este caso ya no se puede modificar. Puede que se haya eliminado en otro dispositivo.</translation>
    </message>
    <message>
        <source>This photo slot does not exist in the case.</source>
        <translation>Esta posición de foto no existe en el caso.</translation>
    </message>
    <message>
        <source>Sample cases can be downloaded once you are signed in and connected.</source>
        <translation>Los casos de ejemplo se pueden descargar una vez que haya iniciado sesión y esté conectado.</translation>
    </message>
    <message>
        <source>This sample case is not in the published list of sample cases.</source>
        <translation>Este caso de ejemplo no figura en la lista publicada de casos de ejemplo.</translation>
    </message>
    <message>
        <source>Error downloading sample case</source>
        <translation>Error al descargar el caso de ejemplo</translation>
    </message>
    <message>
        <source>Error reading sample case data</source>
        <translation>Error al leer los datos del caso de ejemplo</translation>
    </message>
    <message>
        <source>This sample case has the id of one of your own cases; your case was left as it is.</source>
        <translation>Este caso de ejemplo tiene el identificador de uno de sus casos; su caso no se ha modificado.</translation>
    </message>
    <message>
        <source>Error writing sample case data</source>
        <translation>Error al escribir los datos del caso de ejemplo</translation>
    </message>
    <message>
        <source>Error reading sample case metadata</source>
        <translation>Error al leer los metadatos del caso de ejemplo</translation>
    </message>
    <message>
        <source>The photo file is incomplete: it ends before the whole photo. It may have been cut short while it was copied or downloaded.</source>
        <translation>El archivo de la foto está incompleto: termina antes de que acabe la foto. Puede que se haya cortado al copiarlo o descargarlo.</translation>
    </message>
</context>
<context>
    <name>LMCaseImportController</name>
    <message>
        <source>A case is being imported already. Please wait until it has finished.</source>
        <translation>Ya se está importando un caso. Espere a que termine.</translation>
    </message>
    <message>
        <source>Cases can only be imported from secure (https) addresses.</source>
        <translation>Solo se pueden importar casos desde direcciones seguras (https).</translation>
    </message>
    <message>
        <source>Error downloading case data.  Please check your internet connection and try again.</source>
        <translation>Error al descargar los datos del caso. Compruebe su conexión a Internet y vuelva a intentarlo.</translation>
    </message>
    <message>
        <source>The request timed out.  Please check your internet connection and try again.</source>
        <translation>Se agotó el tiempo de espera de la solicitud. Compruebe su conexión a Internet y vuelva a intentarlo.</translation>
    </message>
    <message>
        <source>Error writing case data</source>
        <translation>Error al escribir los datos del caso</translation>
    </message>
    <message>
        <source>The downloaded file holds no case.</source>
        <translation>El archivo descargado no contiene ningún caso.</translation>
    </message>
    <message>
        <source>This case is in your gallery already; it was left as it is.</source>
        <translation>Este caso ya está en su galería; no se ha modificado.</translation>
    </message>
    <message>
        <source>The downloaded case could not be read.</source>
        <translation>No se pudo leer el caso descargado.</translation>
    </message>
</context>
<context>
    <name>LMCasePhotoImport</name>
    <message>
        <source>Importing the photo… step %1 of %2</source>
        <translation>Importando la foto… paso %1 de %2</translation>
    </message>
    <message>
        <source>Importing the photo…</source>
        <translation>Importando la foto…</translation>
    </message>
    <message>
        <source>Error Reading File</source>
        <translation>Error al leer el archivo</translation>
    </message>
    <message>
        <source>Invalid format selected.  Please choose a JPG file to import.</source>
        <translation>El formato seleccionado no es válido. Elija un archivo JPG para importar.</translation>
    </message>
</context>
<context>
    <name>LMDesignController</name>
    <message>
        <source>Simulation is not available on non-frontal views.  Select frontal smile or retracted view and try again.</source>
        <translation>La simulación no está disponible en vistas no frontales. Seleccione la vista frontal de la sonrisa o la vista con retractores y vuelva a intentarlo.</translation>
    </message>
    <message>
        <source>No teeth found in the design.  Please create some teeth before activating the Simulation tool.</source>
        <translation>No se encontraron dientes en el diseño. Cree algunos dientes antes de activar la herramienta Simulación.</translation>
    </message>
    <message>
        <source>Update Template</source>
        <translation>Actualizar plantilla</translation>
    </message>
    <message>
        <source>Update Shape</source>
        <translation>Actualizar forma</translation>
    </message>
    <message>
        <source>“%1” was changed on another device while your changes waited to be sent. Yours are kept as “%2”.</source>
        <translation>«%1» se modificó en otro dispositivo mientras sus cambios esperaban para enviarse. Los suyos se conservan como «%2».</translation>
    </message>
    <message>
        <source>Another device changed “%1” at the same time. Your changes stay here; its version is kept as “%2”.</source>
        <translation>Otro dispositivo modificó «%1» al mismo tiempo. Sus cambios se quedan aquí; su versión se conserva como «%2».</translation>
    </message>
    <message>
        <source>Another device replaced a photo of this case at the same time. Yours is kept as “%1”.</source>
        <translation>Otro dispositivo reemplazó una foto de este caso al mismo tiempo. La suya se conserva como «%1».</translation>
    </message>
    <message>
        <source>“%1” was deleted on another device; its new name was not kept.</source>
        <translation>«%1» se eliminó en otro dispositivo; su nuevo nombre no se conservó.</translation>
    </message>
    <message>
        <source>“%1” was deleted on another device. Your changes are kept as “%2”.</source>
        <translation>«%1» se eliminó en otro dispositivo. Sus cambios se conservan como «%2».</translation>
    </message>
    <message>
        <source>The teeth follow the guide until it is accepted: click ✓ on the guide, then pick a tooth.</source>
        <translation>Los dientes siguen la guía hasta que se acepta: haga clic en ✓ en la guía y luego elija un diente.</translation>
    </message>
    <message>
        <source>This outline is locked: it follows the guide and cannot be picked now.</source>
        <translation>Este contorno está bloqueado: sigue la guía y no se puede seleccionar ahora.</translation>
    </message>
    <message>
        <source>This material has no shade for tooth %1: it keeps the standard shade.</source>
        <translation>Este material no tiene tono para el diente %1: conserva el tono estándar.</translation>
    </message>
    <message>
        <source>This material has no shade for teeth %1: they keep the standard shade.</source>
        <translation>Este material no tiene tono para los dientes %1: conservan el tono estándar.</translation>
    </message>
    <message>
        <source>This design is too large for the cloud (%1 MB); it is kept on this computer only.</source>
        <translation>Este diseño es demasiado grande para la nube (%1 MB); se guarda solo en este ordenador.</translation>
    </message>
</context>
<context>
    <name>LMExportViewController</name>
    <message>
        <source>Single</source>
        <translation>Individual</translation>
    </message>
    <message>
        <source>Horizontal Split</source>
        <translation>División horizontal</translation>
    </message>
    <message>
        <source>Vertical Split</source>
        <translation>División vertical</translation>
    </message>
    <message>
        <source>Unnamed</source>
        <translation>Sin nombre</translation>
    </message>
</context>
<context>
    <name>LMGalleryController</name>
    <message>
        <source>Unnamed Case</source>
        <translation>Caso sin nombre</translation>
    </message>
    <message>
        <source>Downloading the sample case…</source>
        <translation>Descargando el caso de ejemplo…</translation>
    </message>
    <message>
        <source>Downloading the case from the cloud…</source>
        <translation>Descargando el caso de la nube…</translation>
    </message>
    <message>
        <source>Opening the case…</source>
        <translation>Abriendo el caso…</translation>
    </message>
    <message>
        <source>Newer Case</source>
        <translation>Caso de una versión más reciente</translation>
    </message>
    <message>
        <source>This case was saved by a newer version of Lumora. Update Lumora to open it.</source>
        <translation>Este caso se guardó con una versión más reciente de Lumora. Actualice Lumora para abrirlo.</translation>
    </message>
    <message>
        <source>Case Not Opened</source>
        <translation>El caso no se abrió</translation>
    </message>
    <message>
        <source>The case could not be opened.</source>
        <translation>No se pudo abrir el caso.</translation>
    </message>
    <message>
        <source>Download Failed</source>
        <translation>Error en la descarga</translation>
    </message>
    <message>
        <source>The case&apos;s design could not be read, so the case was closed unchanged.</source>
        <translation>No se pudo leer el diseño del caso, por lo que se cerró sin cambios.</translation>
    </message>
    <message>
        <source>Case Not Created</source>
        <translation>El caso no se creó</translation>
    </message>
    <message>
        <source>Case Not Deleted</source>
        <translation>El caso no se eliminó</translation>
    </message>
    <message>
        <source>Case Deleted</source>
        <translation>Caso eliminado</translation>
    </message>
    <message>
        <source>This case was deleted on another device.</source>
        <translation>Este caso se eliminó en otro dispositivo.</translation>
    </message>
</context>
<context>
    <name>LMLayersModel</name>
    <message>
        <source>Design</source>
        <translation>Diseño</translation>
    </message>
</context>
<context>
    <name>LMRotationCalibrationController</name>
    <message>
        <source>Define jaw contour</source>
        <translation>Defina el contorno mandibular</translation>
    </message>
    <message>
        <source>Define right eye contour</source>
        <translation>Defina el contorno del ojo derecho</translation>
    </message>
    <message>
        <source>Define left eye contour</source>
        <translation>Defina el contorno del ojo izquierdo</translation>
    </message>
    <message>
        <source>Define outer lip contour</source>
        <translation>Defina el contorno externo de los labios</translation>
    </message>
</context>
<context>
    <name>LMSampleCasesModel</name>
    <message>
        <source>Sample cases are downloaded from the internet, and this computer cannot reach the server. Check its internet connection, then try again.</source>
        <translation>Los casos de ejemplo se descargan de internet y este ordenador no puede llegar al servidor. Compruebe su conexión a internet e inténtelo de nuevo.</translation>
    </message>
    <message>
        <source>The list of sample cases that the server sent could not be verified, so none is shown. Try again later.</source>
        <translation>No se pudo verificar la lista de casos de ejemplo que envió el servidor, así que no se muestra ninguno. Inténtelo más tarde.</translation>
    </message>
    <message>
        <source>Sample cases are downloaded from the server, which publishes none at the moment.</source>
        <translation>Los casos de ejemplo se descargan del servidor, que por ahora no publica ninguno.</translation>
    </message>
</context>
<context>
    <name>LMServerConnection</name>
    <message>
        <source>Cases kept on this computer</source>
        <translation>Casos guardados en este ordenador</translation>
    </message>
    <message>
        <source>Connecting to %1…</source>
        <translation>Conectando con %1…</translation>
    </message>
    <message>
        <source>Connected to %1</source>
        <translation>Conectado a %1</translation>
    </message>
    <message numerus="yes">
        <source>%1 is out of reach: %n change(s) waiting to be sent</source>
        <translation>
            <numerusform>%1 no está disponible: %n cambio pendiente de envío</numerusform>
            <numerusform>%1 no está disponible: %n cambios pendientes de envío</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 is out of reach: working on this computer&apos;s copies</source>
        <translation>%1 no está disponible: se trabaja con las copias de este ordenador</translation>
    </message>
    <message>
        <source>%1 is a server of another version</source>
        <translation>%1 es un servidor de otra versión</translation>
    </message>
    <message>
        <source>%1 waits for its certificate to be confirmed</source>
        <translation>%1 espera que se confirme su certificado</translation>
    </message>
    <message>
        <source>%1 refused: its certificate changed</source>
        <translation>%1 rechazado: su certificado ha cambiado</translation>
    </message>
    <message>
        <source>This computer does not know the certificate of the server %1. Its SHA-256 fingerprint is
%2
Compare it with the fingerprint the server printed when it started; accept it only when both are the same.</source>
        <translation>Este ordenador no conoce el certificado del servidor %1. Su huella SHA-256 es
%2
Compárela con la huella que mostró el servidor al arrancar; acéptelo solo si ambas coinciden.</translation>
    </message>
    <message>
        <source>The certificate of the server %1 has changed, so Lumora does not connect to it.
Confirmed before: %2
Presented now: %3
If the clinic replaced the server&apos;s certificate, remove the confirmed fingerprint (the files in the server_trust folder of Lumora&apos;s data folder) and connect again to confirm the new one. Otherwise someone may stand between this computer and the server: ask whoever runs it.</source>
        <translation>El certificado del servidor %1 ha cambiado, así que Lumora no se conecta a él.
Confirmado antes: %2
Presentado ahora: %3
Si la clínica sustituyó el certificado del servidor, elimine la huella confirmada (los archivos de la carpeta server_trust dentro de la carpeta de datos de Lumora) y vuelva a conectarse para confirmar la nueva. Si no, puede que alguien se interponga entre este ordenador y el servidor: pregunte a quien lo administra.</translation>
    </message>
    <message>
        <source>The fingerprint could not be kept: %1</source>
        <translation>No se pudo guardar la huella: %1</translation>
    </message>
</context>
<context>
    <name>LMSessionController</name>
    <message>
        <source>Error: %1</source>
        <translation>Error: %1</translation>
    </message>
    <message>
        <source>Unable to create account. Please try again.</source>
        <translation>No se pudo crear la cuenta. Vuelva a intentarlo.</translation>
    </message>
    <message>
        <source>The sign-in could not be completed: the cloud did not confirm it (%1). Sign in again.</source>
        <translation>No se pudo completar el inicio de sesión: la nube no lo confirmó (%1). Vuelva a iniciar sesión.</translation>
    </message>
    <message>
        <source>Too many failed sign-ins. Please wait a few seconds before you try again.</source>
        <translation>Demasiados inicios de sesión fallidos. Espere unos segundos antes de volver a intentarlo.</translation>
    </message>
    <message numerus="yes">
        <source>Too many failed sign-ins. Please wait %n seconds before you try again.</source>
        <translation>
            <numerusform>Demasiados inicios de sesión fallidos. Espere %n segundo antes de volver a intentarlo.</numerusform>
            <numerusform>Demasiados inicios de sesión fallidos. Espere %n segundos antes de volver a intentarlo.</numerusform>
        </translation>
    </message>
    <message>
        <source>First Name can&apos;t be empty</source>
        <translation>El nombre no puede estar vacío</translation>
    </message>
    <message>
        <source>Last Name can&apos;t be empty</source>
        <translation>El apellido no puede estar vacío</translation>
    </message>
    <message>
        <source>Country required</source>
        <translation>Indique el país</translation>
    </message>
    <message>
        <source>Phone Number can&apos;t be empty</source>
        <translation>El número de teléfono no puede estar vacío</translation>
    </message>
    <message>
        <source>Email can&apos;t be empty</source>
        <translation>El correo electrónico no puede estar vacío</translation>
    </message>
    <message>
        <source>Password can&apos;t be empty</source>
        <translation>La contraseña no puede estar vacía</translation>
    </message>
    <message>
        <source>Password must be at least 8 characters long</source>
        <translation>La contraseña debe tener al menos 8 caracteres</translation>
    </message>
    <message>
        <source>Connection Error: Please check your network settings and try again.</source>
        <translation>Error de conexión: compruebe la configuración de red y vuelva a intentarlo.</translation>
    </message>
    <message>
        <source>You can now log in with your email: </source>
        <translation>Ya puede iniciar sesión con su correo electrónico: </translation>
    </message>
    <message>
        <source>Email address or password incorrect</source>
        <translation>Correo electrónico o contraseña incorrectos</translation>
    </message>
</context>
<context>
    <name>LMSnapshotListModel</name>
    <message>
        <source>Initial</source>
        <translation>Inicial</translation>
    </message>
    <message>
        <source>Design %1</source>
        <translation>Diseño %1</translation>
    </message>
</context>
<context>
    <name>LMUpdatesController</name>
    <message>
        <source>Updates are not available on this platform.</source>
        <translation>Las actualizaciones no están disponibles en esta plataforma.</translation>
    </message>
</context>
<context>
    <name>LMViewControllerBase</name>
    <message>
        <source>Import Template</source>
        <translation>Importar plantilla</translation>
    </message>
</context>
<context>
    <name>LibVellox::AnnotationTool</name>
    <message>
        <source>Pin</source>
        <translation>Marcador</translation>
    </message>
    <message>
        <source>Note</source>
        <translation>Nota</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Eliminar</translation>
    </message>
</context>
<context>
    <name>LibVellox::BrushTool</name>
    <message>
        <source>Angle Snap</source>
        <translation>Ajuste de ángulo</translation>
    </message>
    <message>
        <source>Curve</source>
        <translation>Curva</translation>
    </message>
    <message>
        <source>Line</source>
        <translation>Línea</translation>
    </message>
    <message>
        <source>Rectangle</source>
        <translation>Rectángulo</translation>
    </message>
    <message>
        <source>Sketch</source>
        <translation>Boceto</translation>
    </message>
</context>
<context>
    <name>LibVellox::LipMaskTool</name>
    <message>
        <source>Reset Lip Mask</source>
        <translation>Restablecer máscara labial</translation>
    </message>
</context>
<context>
    <name>LibVellox::SelectTransformTool</name>
    <message>
        <source>Mirror</source>
        <translation>Reflejar</translation>
    </message>
    <message>
        <source>Duplicate</source>
        <translation>Duplicar</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Eliminar</translation>
    </message>
</context>
<context>
    <name>LibVellox::SimulationTool</name>
    <message>
        <source>Smudge</source>
        <translation>Difuminar</translation>
    </message>
    <message>
        <source>Select Material</source>
        <translation>Seleccionar material</translation>
    </message>
    <message>
        <source>Whitening</source>
        <translation>Blanqueamiento</translation>
    </message>
</context>
<context>
    <name>LibVellox::ToolManager</name>
    <message>
        <source>Select</source>
        <comment>Selection Tool</comment>
        <translation>Seleccionar</translation>
    </message>
    <message>
        <source>Tooth</source>
        <translation>Diente</translation>
    </message>
    <message>
        <source>Shape</source>
        <translation>Forma</translation>
    </message>
    <message>
        <source>Measure</source>
        <translation>Medir</translation>
    </message>
    <message>
        <source>Simulate</source>
        <translation>Simular</translation>
    </message>
    <message>
        <source>Lip Mask</source>
        <translation>Máscara labial</translation>
    </message>
    <message>
        <source>No teeth found in the current design.  Please create some teeth before activating the Simulation tool.</source>
        <translation>No se encontraron dientes en el diseño actual. Cree algunos dientes antes de activar la herramienta Simulación.</translation>
    </message>
    <message>
        <source>Annotate</source>
        <translation>Anotar</translation>
    </message>
</context>
<context>
    <name>LineStyleButton</name>
    <message>
        <source>Solid</source>
        <translation>Continua</translation>
    </message>
    <message>
        <source>Dashed</source>
        <translation>Discontinua</translation>
    </message>
    <message>
        <source>Dotted</source>
        <translation>Punteada</translation>
    </message>
    <message>
        <source>Line</source>
        <translation>Línea</translation>
    </message>
    <message>
        <source>Line (mixed)</source>
        <translation>Línea (mixta)</translation>
    </message>
    <message>
        <source>Width</source>
        <translation>Grosor</translation>
    </message>
    <message>
        <source>Style</source>
        <translation>Estilo</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Opening your account&apos;s store on this computer…</source>
        <translation>Abriendo el almacén de su cuenta en este ordenador…</translation>
    </message>
</context>
<context>
    <name>MessageDialog</name>
    <message>
        <source>OK</source>
        <translation>Aceptar</translation>
    </message>
</context>
<context>
    <name>MouthShadowPanel</name>
    <message>
        <source>Mouth Shadow</source>
        <translation>Sombra bucal</translation>
    </message>
    <message>
        <source>Opacity</source>
        <translation>Opacidad</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Tamaño</translation>
    </message>
</context>
<context>
    <name>NewCaseDialog</name>
    <message>
        <source>New Case</source>
        <translation>Nuevo caso</translation>
    </message>
    <message>
        <source>Create</source>
        <translation>Crear</translation>
    </message>
    <message>
        <source>Whose smile is it? You can change the names later.</source>
        <translation>¿De quién es la sonrisa? Puede cambiar los nombres más adelante.</translation>
    </message>
    <message>
        <source>First Name</source>
        <translation>Nombre</translation>
    </message>
    <message>
        <source>Last Name</source>
        <translation>Apellido</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
</context>
<context>
    <name>OpenCaseBar</name>
    <message>
        <source>Open case</source>
        <translation>Caso abierto</translation>
    </message>
    <message>
        <source>Photos</source>
        <translation>Fotos</translation>
    </message>
    <message>
        <source>Design</source>
        <translation>Diseño</translation>
    </message>
    <message>
        <source>Close Case</source>
        <translation>Cerrar caso</translation>
    </message>
</context>
<context>
    <name>OpenCaseProgress</name>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
</context>
<context>
    <name>PhotoImportPopover</name>
    <message>
        <source>Import a Photo</source>
        <translation>Importar una foto</translation>
    </message>
    <message>
        <source>Photos</source>
        <translation>Fotos</translation>
    </message>
    <message>
        <source>Delete Photo</source>
        <translation>Eliminar foto</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Eliminar</translation>
    </message>
    <message>
        <source>Delete this photo? It is removed from the case with its thumbnail and cannot be brought back.</source>
        <translation>¿Eliminar esta foto? Se quitará del caso junto con su miniatura y no se podrá recuperar.</translation>
    </message>
    <message>
        <source>Add Image</source>
        <translation>Añadir imagen</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
</context>
<context>
    <name>PhotoSlot</name>
    <message>
        <source>Replace…</source>
        <translation>Reemplazar…</translation>
    </message>
    <message>
        <source>Import…</source>
        <translation>Importar…</translation>
    </message>
    <message>
        <source>Turn left</source>
        <translation>Girar a la izquierda</translation>
    </message>
    <message>
        <source>Turn right</source>
        <translation>Girar a la derecha</translation>
    </message>
    <message>
        <source>Delete photo</source>
        <translation>Eliminar foto</translation>
    </message>
</context>
<context>
    <name>PlaceChooser</name>
    <message>
        <source>Where your cases are kept</source>
        <translation>Dónde se guardan sus casos</translation>
    </message>
    <message>
        <source>On this computer</source>
        <translation>En este ordenador</translation>
    </message>
    <message>
        <source>On a clinic server</source>
        <translation>En un servidor de la clínica</translation>
    </message>
    <message>
        <source>Server address, e.g. server.clinic.lan:8443</source>
        <translation>Dirección del servidor, p. ej. server.clinic.lan:8443</translation>
    </message>
    <message>
        <source>Use This Place</source>
        <translation>Usar este lugar</translation>
    </message>
</context>
<context>
    <name>PointEditButton</name>
    <message>
        <source>Edit Points</source>
        <translation>Editar puntos</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Midline</source>
        <translation>Línea media</translation>
    </message>
    <message>
        <source>Right Eye</source>
        <translation>Ojo derecho</translation>
    </message>
    <message>
        <source>Left Eye</source>
        <translation>Ojo izquierdo</translation>
    </message>
    <message>
        <source>Lip Commissure</source>
        <translation>Comisura labial</translation>
    </message>
    <message>
        <source>Pupils</source>
        <translation>Pupilas</translation>
    </message>
</context>
<context>
    <name>RetractedMatchPage</name>
    <message>
        <source>Back</source>
        <translation>Atrás</translation>
    </message>
    <message>
        <source>Smile &amp; Retracted Matching</source>
        <translation>Ajuste de sonrisa y vista con retractores</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Siguiente</translation>
    </message>
    <message>
        <source>1. Position the line at two incisal edge points which are also visible in the natural smiling photo</source>
        <translation>1. Coloque la línea en dos puntos del borde incisal que también se vean en la foto de la sonrisa natural</translation>
    </message>
    <message>
        <source>2. Position the line at the same two points, and use the slider to check the fit and adjust</source>
        <translation>2. Coloque la línea en los mismos dos puntos y use el control deslizante para comprobar el ajuste y corregirlo</translation>
    </message>
    <message>
        <source>Accept</source>
        <translation>Aceptar</translation>
    </message>
</context>
<context>
    <name>RulerDeletePopover</name>
    <message>
        <source>Delete Measurement</source>
        <translation>Eliminar medición</translation>
    </message>
</context>
<context>
    <name>SampleCasesDialog</name>
    <message>
        <source>Sample Cases</source>
        <translation>Casos de ejemplo</translation>
    </message>
    <message>
        <source>No sample cases are published at the moment.</source>
        <translation>No hay casos de ejemplo publicados en este momento.</translation>
    </message>
    <message>
        <source>Try Again</source>
        <translation>Reintentar</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Cerrar</translation>
    </message>
</context>
<context>
    <name>SampleList</name>
    <message>
        <source>Add to My Cases</source>
        <translation>Añadir a mis casos</translation>
    </message>
</context>
<context>
    <name>ShapeMenu</name>
    <message>
        <source>Shape</source>
        <translation>Forma</translation>
    </message>
    <message>
        <source>Tooth shape: tap for this tooth, hold for both sides</source>
        <translation>Forma dental: toque para este diente, mantenga pulsado para ambos lados</translation>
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
        <translation>Inicie sesión en su cuenta</translation>
    </message>
    <message>
        <source>Email</source>
        <translation>Correo electrónico</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Contraseña</translation>
    </message>
    <message>
        <source>Sign In</source>
        <translation>Iniciar sesión</translation>
    </message>
    <message>
        <source>New to Lumora?</source>
        <translation>¿Es nuevo en Lumora?</translation>
    </message>
    <message>
        <source>Create an Account</source>
        <translation>Crear una cuenta</translation>
    </message>
</context>
<context>
    <name>SignUpPage</name>
    <message>
        <source>Create an Account</source>
        <translation>Crear una cuenta</translation>
    </message>
    <message>
        <source>First Name</source>
        <translation>Nombre</translation>
    </message>
    <message>
        <source>Last Name</source>
        <translation>Apellido</translation>
    </message>
    <message>
        <source>Select a country</source>
        <translation>Seleccione un país</translation>
    </message>
    <message>
        <source>Phone Number</source>
        <translation>Número de teléfono</translation>
    </message>
    <message>
        <source>Email</source>
        <translation>Correo electrónico</translation>
    </message>
    <message>
        <source>Password (at least 8 characters)</source>
        <translation>Contraseña (al menos 8 caracteres)</translation>
    </message>
    <message>
        <source>Create Account</source>
        <translation>Crear cuenta</translation>
    </message>
    <message>
        <source>I already have an account</source>
        <translation>Ya tengo una cuenta</translation>
    </message>
    <message>
        <source>Signup Successful</source>
        <translation>Registro completado</translation>
    </message>
    <message>
        <source>You can now log in with your email: </source>
        <translation>Ya puede iniciar sesión con su correo electrónico: </translation>
    </message>
    <message>
        <source>Sign In</source>
        <translation>Iniciar sesión</translation>
    </message>
</context>
<context>
    <name>SimulationMaterialPicker</name>
    <message>
        <source>Natural Smile</source>
        <translation>Sonrisa natural</translation>
    </message>
    <message>
        <source>Retracted</source>
        <translation>Con retractores</translation>
    </message>
    <message>
        <source>Simulation Material</source>
        <translation>Material de simulación</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Aplicar</translation>
    </message>
    <message>
        <source>Materials</source>
        <translation>Materiales</translation>
    </message>
    <message>
        <source>Case Photos</source>
        <translation>Fotos del caso</translation>
    </message>
</context>
<context>
    <name>SimulationUnavailableDialog</name>
    <message>
        <source>Simulation Not Available</source>
        <translation>Simulación no disponible</translation>
    </message>
</context>
<context>
    <name>SizePanel</name>
    <message>
        <source>Width</source>
        <translation>Ancho</translation>
    </message>
    <message>
        <source>mm</source>
        <translation>mm</translation>
    </message>
    <message>
        <source>Height</source>
        <translation>Alto</translation>
    </message>
    <message>
        <source>Ratio</source>
        <translation>Proporción</translation>
    </message>
    <message>
        <source>mm (est.)</source>
        <translation>mm (est.)</translation>
    </message>
    <message>
        <source>Estimated: the photo&apos;s scale is not calibrated.</source>
        <translation>Estimado: la escala de la foto no está calibrada.</translation>
    </message>
    <message>
        <source>No face to estimate by: calibrate the photo&apos;s scale to measure.</source>
        <translation>No hay un rostro con el que estimar: calibre la escala de la foto para medir.</translation>
    </message>
    <message>
        <source>Calibrate</source>
        <translation>Calibrar</translation>
    </message>
</context>
<context>
    <name>StartupFailurePage</name>
    <message>
        <source>Lumora Cannot Start</source>
        <translation>Lumora no puede iniciarse</translation>
    </message>
    <message>
        <source>Details for support:</source>
        <translation>Detalles para el soporte:</translation>
    </message>
    <message>
        <source>Try Again</source>
        <translation>Reintentar</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Salir</translation>
    </message>
</context>
<context>
    <name>TemplateBrowser</name>
    <message>
        <source>All Collections</source>
        <translation>Todas las colecciones</translation>
    </message>
    <message>
        <source>Tooth Contours</source>
        <translation>Contornos dentales</translation>
    </message>
</context>
<context>
    <name>ToothPickerDialog</name>
    <message>
        <source>Identify Teeth (%1 remaining)</source>
        <translation>Identificar dientes (quedan %1)</translation>
    </message>
    <message>
        <source>Which tooth is this outline?</source>
        <translation>¿Qué diente es este contorno?</translation>
    </message>
</context>
<context>
    <name>VariationBar</name>
    <message>
        <source>Variations</source>
        <translation>Variantes</translation>
    </message>
    <message>
        <source>Variation Menu</source>
        <translation>Menú de variantes</translation>
    </message>
    <message>
        <source>Rename</source>
        <translation>Cambiar nombre</translation>
    </message>
    <message>
        <source>Duplicate</source>
        <translation>Duplicar</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Eliminar</translation>
    </message>
    <message>
        <source>New Variation</source>
        <translation>Nueva variante</translation>
    </message>
</context>
<context>
    <name>VariationDeleteDialog</name>
    <message>
        <source>Delete Variation</source>
        <translation>Eliminar variante</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Eliminar</translation>
    </message>
    <message>
        <source>Delete the variation “%1”? This cannot be undone.</source>
        <translation>¿Eliminar la variante «%1»? Esta acción no se puede deshacer.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
</context>
<context>
    <name>VariationRenameDialog</name>
    <message>
        <source>Rename Variation</source>
        <translation>Cambiar nombre de la variante</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Nombre</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>Aceptar</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
</context>
<context>
    <name>VelloxNode</name>
    <message>
        <source>The view was closed before the task ran.</source>
        <translation>La vista se cerró antes de ejecutarse la tarea.</translation>
    </message>
    <message>
        <source>Unknown render task kind %1.</source>
        <translation>Tipo de tarea de renderizado desconocido: %1.</translation>
    </message>
    <message>
        <source>The view has nothing to export.</source>
        <translation>La vista no tiene nada que exportar.</translation>
    </message>
    <message>
        <source>An image of %1 x %2 pixels is larger than this computer can render (%3 pixels a side).</source>
        <translation>Una imagen de %1 x %2 píxeles supera lo que este ordenador puede renderizar (%3 píxeles por lado).</translation>
    </message>
    <message>
        <source>The view could not be read back.</source>
        <translation>No se pudo leer el contenido de la vista.</translation>
    </message>
    <message>
        <source>The image could not be saved to %1: %2</source>
        <translation>No se pudo guardar la imagen en %1: %2</translation>
    </message>
    <message>
        <source>The view shows no scene.</source>
        <translation>La vista no muestra ninguna escena.</translation>
    </message>
    <message>
        <source>The strokes could not be exported to %1: %2</source>
        <translation>No se pudieron exportar los trazos a %1: %2</translation>
    </message>
    <message>
        <source>The scene has no active design.</source>
        <translation>La escena no tiene ningún diseño activo.</translation>
    </message>
    <message>
        <source>The design has no tooth outline %1.</source>
        <translation>El diseño no tiene el contorno del diente %1.</translation>
    </message>
    <message>
        <source>The image set needs a height between 1 and %1 pixels.</source>
        <translation>El conjunto de imágenes necesita una altura de entre 1 y %1 píxeles.</translation>
    </message>
    <message>
        <source>The folder %1 could not be created.</source>
        <translation>No se pudo crear la carpeta %1.</translation>
    </message>
    <message>
        <source>The image %1 could not be saved: %2</source>
        <translation>No se pudo guardar la imagen %1: %2</translation>
    </message>
</context>
<context>
    <name>WinOSMain</name>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Archivo</translation>
    </message>
    <message>
        <source>&amp;New Case…</source>
        <translation>&amp;Nuevo caso…</translation>
    </message>
    <message>
        <source>&amp;Open Case</source>
        <translation>&amp;Abrir caso</translation>
    </message>
    <message>
        <source>&amp;Import a Case…</source>
        <translation>&amp;Importar un caso…</translation>
    </message>
    <message>
        <source>&amp;Close Case</source>
        <translation>&amp;Cerrar caso</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>&amp;Salir</translation>
    </message>
    <message>
        <source>&amp;Account</source>
        <translation>&amp;Cuenta</translation>
    </message>
    <message>
        <source>&amp;Sign Out</source>
        <translation>Cerrar &amp;sesión</translation>
    </message>
    <message>
        <source>&amp;Language</source>
        <translation>&amp;Idioma</translation>
    </message>
    <message>
        <source>Signed in as %1</source>
        <translation>Sesión iniciada como %1</translation>
    </message>
    <message>
        <source>Nobody is signed in</source>
        <translation>Nadie ha iniciado sesión</translation>
    </message>
</context>
</TS>

<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>AnnotationPanel</name>
    <message>
        <source>Annotations</source>
        <translation>Annotations</translation>
    </message>
    <message>
        <source>Note</source>
        <translation>Note</translation>
    </message>
    <message>
        <source>Comment Pin %1</source>
        <translation>Repère de commentaire %1</translation>
    </message>
    <message>
        <source>Click the photo to place a pin or a note (choose which above); drag one to move it.</source>
        <translation>Cliquez sur la photo pour placer un repère ou une note (choisissez lequel ci-dessus) ; faites-en glisser un pour le déplacer.</translation>
    </message>
    <message>
        <source>Wording of the note</source>
        <translation>Texte de la note</translation>
    </message>
    <message>
        <source>Delete Note</source>
        <translation>Supprimer la note</translation>
    </message>
    <message>
        <source>Delete Pin</source>
        <translation>Supprimer le repère</translation>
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
        <translation>Valider</translation>
    </message>
    <message>
        <source>Lay the caliper&apos;s ends over a length you know, and type that length.</source>
        <translation>Placez les extrémités du pied à coulisse sur une longueur connue, puis saisissez cette longueur.</translation>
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
        <translation>Exemple</translation>
    </message>
    <message>
        <source>In the cloud</source>
        <translation>Dans le cloud</translation>
    </message>
    <message>
        <source>Case actions</source>
        <translation>Actions sur le cas</translation>
    </message>
</context>
<context>
    <name>CaseGalleryModel</name>
    <message>
        <source>The case could not be deleted from the cloud: %1 It is still there; delete it again later.</source>
        <translation>Le cas n’a pas pu être supprimé du cloud : %1 Il y est toujours ; supprimez-le de nouveau plus tard.</translation>
    </message>
</context>
<context>
    <name>CaseGrid</name>
    <message>
        <source>Open</source>
        <translation>Ouvrir</translation>
    </message>
    <message>
        <source>Delete…</source>
        <translation>Supprimer…</translation>
    </message>
</context>
<context>
    <name>CaseImportDialog</name>
    <message>
        <source>Import a Case</source>
        <translation>Importer un cas</translation>
    </message>
    <message>
        <source>Enter the address of a zipped case folder, for example one a colleague shared with you.</source>
        <translation>Saisissez l’adresse d’un dossier de cas compressé, par exemple celui qu’un confrère vous a transmis.</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Arrêter</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Import</source>
        <translation>Importer</translation>
    </message>
</context>
<context>
    <name>CasePhotosModel</name>
    <message>
        <source>Natural Smile</source>
        <translation>Sourire naturel</translation>
    </message>
    <message>
        <source>Retracted</source>
        <translation>Avec écarteurs</translation>
    </message>
    <message>
        <source>Occlusal Maxillary</source>
        <translation>Occlusale maxillaire</translation>
    </message>
    <message>
        <source>12 O&apos;Clock</source>
        <translation>Vue de 12 heures</translation>
    </message>
    <message>
        <source>Left Profile</source>
        <comment>side view</comment>
        <translation>Profil gauche</translation>
    </message>
    <message>
        <source>Right Profile</source>
        <comment>side view</comment>
        <translation>Profil droit</translation>
    </message>
    <message>
        <source>Left Buccal</source>
        <comment>angled side view</comment>
        <translation>Vestibulaire gauche</translation>
    </message>
    <message>
        <source>Right Buccal</source>
        <comment>angled side view</comment>
        <translation>Vestibulaire droite</translation>
    </message>
    <message>
        <source>User Photo %1</source>
        <translation>Photo personnelle %1</translation>
    </message>
</context>
<context>
    <name>CertificatePrompt</name>
    <message>
        <source>Connect to %1?</source>
        <translation>Se connecter à %1 ?</translation>
    </message>
    <message>
        <source>This computer does not know the server&apos;s certificate. Compare its fingerprint with the one the server printed when it started, and accept it only when both are the same.</source>
        <translation>Cet ordinateur ne connaît pas le certificat du serveur. Comparez son empreinte avec celle que le serveur a affichée à son démarrage, et ne l&apos;acceptez que si les deux sont identiques.</translation>
    </message>
    <message>
        <source>Do Not Connect</source>
        <translation>Ne pas se connecter</translation>
    </message>
    <message>
        <source>Accept and Connect</source>
        <translation>Accepter et se connecter</translation>
    </message>
</context>
<context>
    <name>CertificateRefusal</name>
    <message>
        <source>Server Certificate Changed</source>
        <translation>Certificat du serveur modifié</translation>
    </message>
    <message>
        <source>The certificate of the server %1 has changed since this computer confirmed it, so Lumora does not connect to it.</source>
        <translation>Le certificat du serveur %1 a changé depuis que cet ordinateur l’a confirmé ; Lumora ne s’y connecte donc pas.</translation>
    </message>
    <message>
        <source>Confirmed before:</source>
        <translation>Confirmé auparavant :</translation>
    </message>
    <message>
        <source>Presented now:</source>
        <translation>Présenté maintenant :</translation>
    </message>
    <message>
        <source>If the clinic replaced the server&apos;s certificate, remove the confirmed fingerprint (the files in the server_trust folder of Lumora&apos;s data folder) and connect again to confirm the new one. Otherwise someone may stand between this computer and the server: ask whoever runs it. Until then, Lumora works on this computer&apos;s copies and sends nothing to the server.</source>
        <translation>Si la clinique a remplacé le certificat du serveur, supprimez l’empreinte confirmée (les fichiers du dossier server_trust dans le dossier de données de Lumora) et reconnectez-vous pour confirmer la nouvelle. Sinon, quelqu’un se trouve peut-être entre cet ordinateur et le serveur : demandez à la personne qui le gère. D’ici là, Lumora travaille sur les copies de cet ordinateur et n’envoie rien au serveur.</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Fermer</translation>
    </message>
</context>
<context>
    <name>CloudSyncLabel</name>
    <message>
        <source>Only on this computer</source>
        <translation>Uniquement sur cet ordinateur</translation>
    </message>
    <message>
        <source>Waiting to send to the cloud</source>
        <translation>En attente d’envoi vers le cloud</translation>
    </message>
    <message>
        <source>Saved in the cloud</source>
        <translation>Enregistré dans le cloud</translation>
    </message>
</context>
<context>
    <name>ColorChip</name>
    <message>
        <source>Colour (mixed)</source>
        <translation>Couleur (mixte)</translation>
    </message>
    <message>
        <source>Colour</source>
        <translation>Couleur</translation>
    </message>
</context>
<context>
    <name>DeleteCaseDialog</name>
    <message>
        <source>Delete Case</source>
        <translation>Supprimer le cas</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Supprimer</translation>
    </message>
    <message>
        <source>Delete the case of %1? Its photos and designs will be removed.</source>
        <translation>Supprimer le cas de %1 ? Ses photos et ses designs seront supprimés.</translation>
    </message>
    <message>
        <source>Delete it from the cloud too</source>
        <translation>Le supprimer aussi du cloud</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
</context>
<context>
    <name>DesignEditorView</name>
    <message>
        <source>Click the outline&apos;s points one after another, then ✓ to close it; Esc cancels</source>
        <translation>Cliquez les points du contour l&apos;un après l&apos;autre, puis ✓ pour le fermer ; Échap annule</translation>
    </message>
</context>
<context>
    <name>DesignHeader</name>
    <message>
        <source>Back</source>
        <translation>Retour</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Redo</source>
        <translation>Rétablir</translation>
    </message>
    <message>
        <source>Zoom Out</source>
        <translation>Zoom arrière</translation>
    </message>
    <message>
        <source>Fit</source>
        <translation>Ajuster</translation>
    </message>
    <message>
        <source>Zoom In</source>
        <translation>Zoom avant</translation>
    </message>
    <message>
        <source>Face Setup</source>
        <translation>Réglage du visage</translation>
    </message>
    <message>
        <source>Retracted Match</source>
        <translation>Alignement avec écarteurs</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>Exporter</translation>
    </message>
</context>
<context>
    <name>DesignInspector</name>
    <message>
        <source>Tooth Contours</source>
        <translation>Contours dentaires</translation>
    </message>
</context>
<context>
    <name>DesignPhotoPanel</name>
    <message>
        <source>Editing</source>
        <translation>Édition</translation>
    </message>
    <message>
        <source>On</source>
        <translation>Activé</translation>
    </message>
    <message>
        <source>Mouth Masked</source>
        <translation>Bouche masquée</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Désactivé</translation>
    </message>
    <message>
        <source>Photos</source>
        <translation>Photos</translation>
    </message>
    <message>
        <source>Edit</source>
        <translation>Modifier</translation>
    </message>
    <message>
        <source>Opacity</source>
        <translation>Opacité</translation>
    </message>
    <message>
        <source>Layers</source>
        <translation>Calques</translation>
    </message>
    <message>
        <source>Design</source>
        <translation>Design</translation>
    </message>
    <message>
        <source>Guides</source>
        <translation>Guides</translation>
    </message>
    <message>
        <source>Lock Guides</source>
        <translation>Verrouiller les guides</translation>
    </message>
    <message>
        <source>Measurements</source>
        <translation>Mesures</translation>
    </message>
    <message>
        <source>Simulation</source>
        <translation>Simulation</translation>
    </message>
    <message>
        <source>Lip Mask</source>
        <translation>Masque labial</translation>
    </message>
    <message>
        <source>A click steps the lip mask through Off, Editing, On and Mouth Masked. Next: %1</source>
        <translation>Un clic fait passer le masque des lèvres par Désactivé, Édition, Activé et Bouche masquée. Suivant : %1</translation>
    </message>
    <message>
        <source>Teeth Follow Guide</source>
        <translation>Dents suivent le guide</translation>
    </message>
    <message>
        <source>Reset Lip Mask</source>
        <translation>Réinitialiser le masque labial</translation>
    </message>
    <message>
        <source>%1 turned on</source>
        <translation>%1 activé</translation>
    </message>
    <message>
        <source>%1 turned off</source>
        <translation>%1 désactivé</translation>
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
        <translation>Plus d’actions</translation>
    </message>
</context>
<context>
    <name>EffectPanel</name>
    <message>
        <source>Tooth Effect (%1 Selected)</source>
        <translation>Effet sur la dent (%1 sélectionnée)</translation>
    </message>
    <message>
        <source>Global Effect (%1 Selected)</source>
        <translation>Effet global (%1 sélectionnée)</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Fermer</translation>
    </message>
    <message>
        <source>Whitening</source>
        <translation>Blanchiment</translation>
    </message>
    <message>
        <source>Highlights</source>
        <translation>Reflets</translation>
    </message>
    <message>
        <source>Exposure</source>
        <translation>Exposition</translation>
    </message>
    <message>
        <source>Brush Size</source>
        <translation>Taille du pinceau</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>Réinitialiser</translation>
    </message>
</context>
<context>
    <name>ExportFileDialog</name>
    <message>
        <source>Export the Design as STL</source>
        <translation>Exporter le design au format STL</translation>
    </message>
    <message>
        <source>Export an Image</source>
        <translation>Exporter une image</translation>
    </message>
</context>
<context>
    <name>ExportLayoutButtons</name>
    <message>
        <source>Single</source>
        <translation>Simple</translation>
    </message>
    <message>
        <source>Horizontal Split</source>
        <translation>Partage horizontal</translation>
    </message>
    <message>
        <source>Vertical Split</source>
        <translation>Partage vertical</translation>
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
        <translation>1200 × 1200 (carré)</translation>
    </message>
    <message>
        <source>Format</source>
        <translation>Format</translation>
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
        <translation>Taille</translation>
    </message>
    <message>
        <source>Black and White</source>
        <translation>Noir et blanc</translation>
    </message>
    <message>
        <source>Saved as %1</source>
        <translation>Enregistré sous %1</translation>
    </message>
    <message>
        <source>Export Image</source>
        <translation>Exporter l’image</translation>
    </message>
    <message>
        <source>Export STL</source>
        <translation>Exporter en STL</translation>
    </message>
</context>
<context>
    <name>ExportPage</name>
    <message>
        <source>Insufficient Space</source>
        <translation>Espace insuffisant</translation>
    </message>
    <message>
        <source>There is not enough free space where the file goes. Free at least 50 MB, or choose another place.</source>
        <translation>L’espace libre est insuffisant à l’emplacement du fichier. Libérez au moins 50 Mo ou choisissez un autre emplacement.</translation>
    </message>
    <message>
        <source>Error Writing File</source>
        <translation>Erreur d’écriture du fichier</translation>
    </message>
    <message>
        <source>The file could not be written there. Choose another folder or file name.</source>
        <translation>Le fichier n’a pas pu être écrit à cet emplacement. Choisissez un autre dossier ou un autre nom de fichier.</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Retour</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>Exporter</translation>
    </message>
    <message>
        <source>Nothing to Export</source>
        <translation>Rien à exporter</translation>
    </message>
    <message>
        <source>This design has no tooth outlines to write as STL. Draw or import outlines first.</source>
        <translation>Ce design n’a aucun contour de dent à écrire en STL. Dessinez ou importez d’abord des contours.</translation>
    </message>
</context>
<context>
    <name>ExportProgress</name>
    <message>
        <source>Exporting…</source>
        <translation>Exportation…</translation>
    </message>
</context>
<context>
    <name>ExportVariationPicker</name>
    <message>
        <source>Design shown in this panel</source>
        <translation>Design affiché dans ce panneau</translation>
    </message>
</context>
<context>
    <name>FaceSetupPage</name>
    <message>
        <source>Back</source>
        <translation>Retour</translation>
    </message>
    <message>
        <source>Face Setup &amp; Rotation</source>
        <translation>Réglage et rotation du visage</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Suivant</translation>
    </message>
    <message>
        <source>%1 degrees</source>
        <translation>%1 degrés</translation>
    </message>
    <message>
        <source>Skip</source>
        <translation>Ignorer</translation>
    </message>
    <message>
        <source>Accept</source>
        <translation>Valider</translation>
    </message>
</context>
<context>
    <name>FileBrowserDialog</name>
    <message>
        <source>There is no folder at this path.</source>
        <translation>Il n&apos;y a aucun dossier à cet emplacement.</translation>
    </message>
    <message>
        <source>Something of this name is already in this folder.</source>
        <translation>Un élément de ce nom se trouve déjà dans ce dossier.</translation>
    </message>
    <message>
        <source>The folder could not be made here.</source>
        <translation>Le dossier n&apos;a pas pu être créé ici.</translation>
    </message>
    <message>
        <source>Up</source>
        <translation>Dossier parent</translation>
    </message>
    <message>
        <source>New Folder</source>
        <translation>Nouveau dossier</translation>
    </message>
    <message>
        <source>Folder name</source>
        <translation>Nom du dossier</translation>
    </message>
    <message>
        <source>Create</source>
        <translation>Créer</translation>
    </message>
    <message>
        <source>File name</source>
        <translation>Nom du fichier</translation>
    </message>
    <message>
        <source>A file of this name exists in this folder. Save again to replace it.</source>
        <translation>Un fichier de ce nom existe dans ce dossier. Enregistrez à nouveau pour le remplacer.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Ouvrir</translation>
    </message>
    <message>
        <source>Replace</source>
        <translation>Remplacer</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Enregistrer</translation>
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
        <translation>Photo</translation>
    </message>
</context>
<context>
    <name>GalleryEmptyState</name>
    <message>
        <source>Welcome to Lumora</source>
        <translation>Bienvenue dans Lumora</translation>
    </message>
    <message>
        <source>Create a case for your first patient, then import their photos to design a new smile. The sample cases show what a finished design looks like.</source>
        <translation>Créez un cas pour votre premier patient, puis importez ses photos pour concevoir un nouveau sourire. Les cas d’exemple montrent à quoi ressemble un design terminé.</translation>
    </message>
    <message>
        <source>Create Your First Case</source>
        <translation>Créer votre premier cas</translation>
    </message>
    <message>
        <source>Explore Sample Cases</source>
        <translation>Découvrir les cas d’exemple</translation>
    </message>
    <message>
        <source>Create a case for your first patient, then import their photos to design a new smile.</source>
        <translation>Créez un cas pour votre premier patient, puis importez ses photos pour concevoir un nouveau sourire.</translation>
    </message>
</context>
<context>
    <name>GalleryPage</name>
    <message>
        <source>No patient matches “%1”.</source>
        <translation>Aucun patient ne correspond à « %1 ».</translation>
    </message>
</context>
<context>
    <name>GalleryToolBar</name>
    <message>
        <source>Cases</source>
        <translation>Cas</translation>
    </message>
    <message>
        <source>Search patients</source>
        <translation>Rechercher un patient</translation>
    </message>
    <message>
        <source>Last opened</source>
        <translation>Récents</translation>
    </message>
    <message>
        <source>Last name</source>
        <translation>Nom de famille</translation>
    </message>
    <message>
        <source>Sample Cases</source>
        <translation>Cas d’exemple</translation>
    </message>
    <message>
        <source>New Case</source>
        <translation>Nouveau cas</translation>
    </message>
</context>
<context>
    <name>GuideListModel</name>
    <message>
        <source>Midline</source>
        <translation>Ligne médiane</translation>
    </message>
    <message>
        <source>Proportion Guide</source>
        <translation>Guide des proportions</translation>
    </message>
    <message>
        <source>Horizontal Line</source>
        <translation>Ligne horizontale</translation>
    </message>
    <message>
        <source>Gingival Curve</source>
        <translation>Courbe gingivale</translation>
    </message>
</context>
<context>
    <name>LMApplicationController</name>
    <message>
        <source>Lumora could not open the store that keeps your account and your cases on this computer, so nobody can sign in.</source>
        <translation>Lumora n’a pas pu ouvrir le stockage qui conserve votre compte et vos cas sur cet ordinateur : personne ne peut se connecter.</translation>
    </message>
    <message>
        <source>This account&apos;s cases cannot be kept on this computer: the account&apos;s id names no folder. Ask support to look at the account.</source>
        <translation>Les cas de ce compte ne peuvent pas être conservés sur cet ordinateur : l’identifiant du compte ne peut pas nommer un dossier. Demandez au support d’examiner le compte.</translation>
    </message>
    <message>
        <source>Lumora draws your photos and designs with OpenGL 4.1, which this computer&apos;s graphics driver does not provide. Update the graphics driver, then start Lumora again.</source>
        <translation>Lumora dessine vos photos et vos conceptions avec OpenGL 4.1, que le pilote graphique de cet ordinateur ne fournit pas. Mettez à jour le pilote graphique, puis relancez Lumora.</translation>
    </message>
    <message>
        <source>Update Required</source>
        <translation>Mise à jour requise</translation>
    </message>
    <message>
        <source>Lumora %1 is no longer supported. Please update to version %2 or later, then log in again.</source>
        <translation>Lumora %1 n’est plus pris en charge. Veuillez passer à la version %2 ou ultérieure, puis vous reconnecter.</translation>
    </message>
    <message>
        <source>The cloud client is starting again.</source>
        <translation>Le client cloud redémarre.</translation>
    </message>
</context>
<context>
    <name>LMBackendPlace</name>
    <message>
        <source>Cases kept on this computer</source>
        <translation>Cas conservés sur cet ordinateur</translation>
    </message>
    <message>
        <source>Cases kept on the clinic server %1</source>
        <translation>Cas conservés sur le serveur de la clinique %1</translation>
    </message>
    <message>
        <source>Type the clinic server&apos;s address, for example server.clinic.lan:8443.</source>
        <translation>Saisissez l&apos;adresse du serveur de la clinique, par exemple server.clinic.lan:8443.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a server address: type its name or IP address, and its port after a colon when it is not %2.</source>
        <translation>« %1 » n&apos;est pas une adresse de serveur : saisissez son nom ou son adresse IP, suivi de son port après deux-points s&apos;il n&apos;est pas %2.</translation>
    </message>
    <message>
        <source>This run was started for the server %1; start Lumora without LUMORA_SERVER to choose another place.</source>
        <translation>Cette session a été lancée pour le serveur %1 ; lancez Lumora sans LUMORA_SERVER pour choisir un autre emplacement.</translation>
    </message>
    <message>
        <source>The place could not be kept in the settings; it stays as it was.</source>
        <translation>L&apos;emplacement n&apos;a pas pu être enregistré dans les réglages ; il reste inchangé.</translation>
    </message>
    <message>
        <source>The server could not be kept in the settings.</source>
        <translation>Le serveur n&apos;a pas pu être enregistré dans les réglages.</translation>
    </message>
</context>
<context>
    <name>LMCaseDocumentController</name>
    <message>
        <source>The cloud service is not ready yet. Please try again in a moment.</source>
        <translation>Le service cloud n’est pas encore prêt. Veuillez réessayer dans un instant.</translation>
    </message>
    <message>
        <source>Sign in to create a case.</source>
        <translation>Connectez-vous pour créer un cas.</translation>
    </message>
    <message>
        <source>Sign in to delete cases.</source>
        <translation>Connectez-vous pour supprimer des cas.</translation>
    </message>
    <message>
        <source>This case is no longer in the gallery.</source>
        <translation>Ce cas ne figure plus dans la galerie.</translation>
    </message>
    <message>
        <source>This case was deleted on another device.</source>
        <translation>Ce cas a été supprimé sur un autre appareil.</translation>
    </message>
    <message>
        <source>Unnamed Case</source>
        <translation>Cas sans nom</translation>
    </message>
    <message>
        <source>The folder &quot;%1&quot; could not be created in %2. Nothing was exported.</source>
        <translation>Le dossier « %1 » n’a pas pu être créé dans %2. Rien n’a été exporté.</translation>
    </message>
    <message>
        <source>This case is stored in the cloud and hasn&apos;t been downloaded to this device yet.

Connect to the internet and try again.</source>
        <translation>Ce cas est stocké dans le cloud et n’a pas encore été téléchargé sur cet appareil.

Connectez-vous à Internet et réessayez.</translation>
    </message>
    <message>
        <source>The case could not be synchronized with the cloud. Please try again.</source>
        <translation>Le cas n’a pas pu être synchronisé avec le cloud. Veuillez réessayer.</translation>
    </message>
    <message>
        <source>The case folder could not be created on this device.</source>
        <translation>Le dossier du cas n’a pas pu être créé sur cet appareil.</translation>
    </message>
    <message>
        <source>The case could not be downloaded from the cloud, so it can&apos;t be opened yet.

%1</source>
        <translation>Le cas n’a pas pu être téléchargé depuis le cloud ; il ne peut pas encore être ouvert.

%1</translation>
    </message>
    <message>
        <source>The case could not be opened. It was left on this device as it is.

%1</source>
        <translation>Le cas n’a pas pu être ouvert. Il a été laissé tel quel sur cet appareil.

%1</translation>
    </message>
    <message>
        <source>Error reading image file.  The file may be corrupt or has an unsupported format.</source>
        <translation>Erreur de lecture du fichier image. Le fichier est peut-être endommagé ou dans un format non pris en charge.</translation>
    </message>
    <message>
        <source>Only photo files on this computer can be imported.</source>
        <translation>Seuls les fichiers photo présents sur cet ordinateur peuvent être importés.</translation>
    </message>
    <message>
        <source>The file &quot;%1&quot; could not be opened.</source>
        <translation>Le fichier « %1 » n’a pas pu être ouvert.</translation>
    </message>
    <message>
        <source>The photo is too large to import (%1 × %2 pixels). Photos of up to %3 million pixels can be imported.</source>
        <translation>La photo est trop grande pour être importée (%1 × %2 pixels). Les photos de %3 millions de pixels au plus peuvent être importées.</translation>
    </message>
    <message>
        <source>There is not enough memory to import this photo.</source>
        <translation>La mémoire est insuffisante pour importer cette photo.</translation>
    </message>
    <message>
        <source>Cannot change sample case photos.  Please start a new case to import your new patient images.</source>
        <translation>Les photos d’un cas d’exemple ne peuvent pas être modifiées. Créez un nouveau cas pour importer les images de votre patient.</translation>
    </message>
    <message>
        <source>This case can no longer be changed. It may have been deleted on another device.</source>
        <translation>Ce cas ne peut plus être modifié. Il a peut-être été supprimé sur un autre appareil.</translation>
    </message>
    <message>
        <source>This photo slot does not exist in the case.</source>
        <translation>Cet emplacement de photo n’existe pas dans le cas.</translation>
    </message>
    <message>
        <source>Sample cases can be downloaded once you are signed in and connected.</source>
        <translation>Les cas d’exemple peuvent être téléchargés une fois que vous êtes connecté à votre compte et à Internet.</translation>
    </message>
    <message>
        <source>This sample case is not in the published list of sample cases.</source>
        <translation>Ce cas d’exemple ne figure pas dans la liste publiée des cas d’exemple.</translation>
    </message>
    <message>
        <source>Error downloading sample case</source>
        <translation>Erreur lors du téléchargement du cas d’exemple</translation>
    </message>
    <message>
        <source>Error reading sample case data</source>
        <translation>Erreur de lecture des données du cas d’exemple</translation>
    </message>
    <message>
        <source>This sample case has the id of one of your own cases; your case was left as it is.</source>
        <translation>Ce cas d’exemple porte l’identifiant de l’un de vos cas ; votre cas n’a pas été modifié.</translation>
    </message>
    <message>
        <source>Error writing sample case data</source>
        <translation>Erreur d’écriture des données du cas d’exemple</translation>
    </message>
    <message>
        <source>Error reading sample case metadata</source>
        <translation>Erreur de lecture des métadonnées du cas d’exemple</translation>
    </message>
    <message>
        <source>The photo file is incomplete: it ends before the whole photo. It may have been cut short while it was copied or downloaded.</source>
        <translation>Le fichier de la photo est incomplet : il s&apos;arrête avant la fin de la photo. Il a peut-être été tronqué pendant sa copie ou son téléchargement.</translation>
    </message>
</context>
<context>
    <name>LMCaseImportController</name>
    <message>
        <source>A case is being imported already. Please wait until it has finished.</source>
        <translation>Un cas est déjà en cours d’importation. Veuillez attendre la fin de l’importation.</translation>
    </message>
    <message>
        <source>Cases can only be imported from secure (https) addresses.</source>
        <translation>Les cas ne peuvent être importés que depuis des adresses sécurisées (https).</translation>
    </message>
    <message>
        <source>Error downloading case data.  Please check your internet connection and try again.</source>
        <translation>Erreur lors du téléchargement des données du cas. Vérifiez votre connexion Internet et réessayez.</translation>
    </message>
    <message>
        <source>The request timed out.  Please check your internet connection and try again.</source>
        <translation>La requête a expiré. Vérifiez votre connexion Internet et réessayez.</translation>
    </message>
    <message>
        <source>Error writing case data</source>
        <translation>Erreur d’écriture des données du cas</translation>
    </message>
    <message>
        <source>The downloaded file holds no case.</source>
        <translation>Le fichier téléchargé ne contient aucun cas.</translation>
    </message>
    <message>
        <source>This case is in your gallery already; it was left as it is.</source>
        <translation>Ce cas figure déjà dans votre galerie ; il n’a pas été modifié.</translation>
    </message>
    <message>
        <source>The downloaded case could not be read.</source>
        <translation>Le cas téléchargé n’a pas pu être lu.</translation>
    </message>
</context>
<context>
    <name>LMCasePhotoImport</name>
    <message>
        <source>Importing the photo… step %1 of %2</source>
        <translation>Importation de la photo… étape %1 sur %2</translation>
    </message>
    <message>
        <source>Importing the photo…</source>
        <translation>Importation de la photo…</translation>
    </message>
    <message>
        <source>Error Reading File</source>
        <translation>Erreur de lecture du fichier</translation>
    </message>
    <message>
        <source>Invalid format selected.  Please choose a JPG file to import.</source>
        <translation>Le format choisi n’est pas valide. Choisissez un fichier JPG à importer.</translation>
    </message>
</context>
<context>
    <name>LMDesignController</name>
    <message>
        <source>Simulation is not available on non-frontal views.  Select frontal smile or retracted view and try again.</source>
        <translation>La simulation n’est pas disponible sur les vues non frontales. Sélectionnez la vue de face du sourire ou la vue avec écarteurs, puis réessayez.</translation>
    </message>
    <message>
        <source>No teeth found in the design.  Please create some teeth before activating the Simulation tool.</source>
        <translation>Aucune dent n’a été trouvée dans le design. Créez des dents avant d’activer l’outil Simulation.</translation>
    </message>
    <message>
        <source>Update Template</source>
        <translation>Mettre à jour le modèle</translation>
    </message>
    <message>
        <source>Update Shape</source>
        <translation>Mettre à jour la forme</translation>
    </message>
    <message>
        <source>“%1” was changed on another device while your changes waited to be sent. Yours are kept as “%2”.</source>
        <translation>« %1 » a été modifié sur un autre appareil pendant que vos modifications attendaient d’être envoyées. Les vôtres sont conservées sous « %2 ».</translation>
    </message>
    <message>
        <source>Another device changed “%1” at the same time. Your changes stay here; its version is kept as “%2”.</source>
        <translation>Un autre appareil a modifié « %1 » au même moment. Vos modifications restent ici ; sa version est conservée sous « %2 ».</translation>
    </message>
    <message>
        <source>Another device replaced a photo of this case at the same time. Yours is kept as “%1”.</source>
        <translation>Un autre appareil a remplacé une photo de ce cas au même moment. La vôtre est conservée sous « %1 ».</translation>
    </message>
    <message>
        <source>“%1” was deleted on another device; its new name was not kept.</source>
        <translation>« %1 » a été supprimé sur un autre appareil ; son nouveau nom n’a pas été conservé.</translation>
    </message>
    <message>
        <source>“%1” was deleted on another device. Your changes are kept as “%2”.</source>
        <translation>« %1 » a été supprimé sur un autre appareil. Vos modifications sont conservées sous « %2 ».</translation>
    </message>
    <message>
        <source>The teeth follow the guide until it is accepted: click ✓ on the guide, then pick a tooth.</source>
        <translation>Les dents suivent le guide jusqu&apos;à ce qu&apos;il soit accepté : cliquez sur ✓ sur le guide, puis choisissez une dent.</translation>
    </message>
    <message>
        <source>This outline is locked: it follows the guide and cannot be picked now.</source>
        <translation>Ce contour est verrouillé : il suit le guide et ne peut pas être sélectionné maintenant.</translation>
    </message>
    <message>
        <source>This material has no shade for tooth %1: it keeps the standard shade.</source>
        <translation>Ce matériau n&apos;a pas de teinte pour la dent %1 : elle garde la teinte standard.</translation>
    </message>
    <message>
        <source>This material has no shade for teeth %1: they keep the standard shade.</source>
        <translation>Ce matériau n&apos;a pas de teinte pour les dents %1 : elles gardent la teinte standard.</translation>
    </message>
    <message>
        <source>This design is too large for the cloud (%1 MB); it is kept on this computer only.</source>
        <translation>Cette conception est trop volumineuse pour le cloud (%1 Mo) ; elle n&apos;est gardée que sur cet ordinateur.</translation>
    </message>
</context>
<context>
    <name>LMExportViewController</name>
    <message>
        <source>Single</source>
        <translation>Simple</translation>
    </message>
    <message>
        <source>Horizontal Split</source>
        <translation>Partage horizontal</translation>
    </message>
    <message>
        <source>Vertical Split</source>
        <translation>Partage vertical</translation>
    </message>
    <message>
        <source>Unnamed</source>
        <translation>Sans nom</translation>
    </message>
</context>
<context>
    <name>LMGalleryController</name>
    <message>
        <source>Unnamed Case</source>
        <translation>Cas sans nom</translation>
    </message>
    <message>
        <source>Downloading the sample case…</source>
        <translation>Téléchargement du cas d’exemple…</translation>
    </message>
    <message>
        <source>Downloading the case from the cloud…</source>
        <translation>Téléchargement du cas depuis le cloud…</translation>
    </message>
    <message>
        <source>Opening the case…</source>
        <translation>Ouverture du cas…</translation>
    </message>
    <message>
        <source>Newer Case</source>
        <translation>Cas d’une version plus récente</translation>
    </message>
    <message>
        <source>This case was saved by a newer version of Lumora. Update Lumora to open it.</source>
        <translation>Ce cas a été enregistré par une version plus récente de Lumora. Mettez Lumora à jour pour l’ouvrir.</translation>
    </message>
    <message>
        <source>Case Not Opened</source>
        <translation>Cas non ouvert</translation>
    </message>
    <message>
        <source>The case could not be opened.</source>
        <translation>Le cas n’a pas pu être ouvert.</translation>
    </message>
    <message>
        <source>Download Failed</source>
        <translation>Échec du téléchargement</translation>
    </message>
    <message>
        <source>The case&apos;s design could not be read, so the case was closed unchanged.</source>
        <translation>Le design du cas n’a pas pu être lu ; le cas a été fermé sans modification.</translation>
    </message>
    <message>
        <source>Case Not Created</source>
        <translation>Cas non créé</translation>
    </message>
    <message>
        <source>Case Not Deleted</source>
        <translation>Cas non supprimé</translation>
    </message>
    <message>
        <source>Case Deleted</source>
        <translation>Cas supprimé</translation>
    </message>
    <message>
        <source>This case was deleted on another device.</source>
        <translation>Ce cas a été supprimé sur un autre appareil.</translation>
    </message>
</context>
<context>
    <name>LMLayersModel</name>
    <message>
        <source>Design</source>
        <translation>Design</translation>
    </message>
</context>
<context>
    <name>LMRotationCalibrationController</name>
    <message>
        <source>Define jaw contour</source>
        <translation>Définissez le contour de la mâchoire</translation>
    </message>
    <message>
        <source>Define right eye contour</source>
        <translation>Définissez le contour de l’œil droit</translation>
    </message>
    <message>
        <source>Define left eye contour</source>
        <translation>Définissez le contour de l’œil gauche</translation>
    </message>
    <message>
        <source>Define outer lip contour</source>
        <translation>Définissez le contour externe des lèvres</translation>
    </message>
</context>
<context>
    <name>LMSampleCasesModel</name>
    <message>
        <source>Sample cases are downloaded from the internet, and this computer cannot reach the server. Check its internet connection, then try again.</source>
        <translation>Les cas d’exemple sont téléchargés depuis Internet, et cet ordinateur ne peut pas joindre le serveur. Vérifiez sa connexion à Internet, puis réessayez.</translation>
    </message>
    <message>
        <source>The list of sample cases that the server sent could not be verified, so none is shown. Try again later.</source>
        <translation>La liste des cas d’exemple envoyée par le serveur n’a pas pu être vérifiée : aucun n’est affiché. Réessayez plus tard.</translation>
    </message>
    <message>
        <source>Sample cases are downloaded from the server, which publishes none at the moment.</source>
        <translation>Les cas d’exemple sont téléchargés depuis le serveur, qui n’en publie aucun pour le moment.</translation>
    </message>
</context>
<context>
    <name>LMServerConnection</name>
    <message>
        <source>Cases kept on this computer</source>
        <translation>Cas conservés sur cet ordinateur</translation>
    </message>
    <message>
        <source>Connecting to %1…</source>
        <translation>Connexion à %1…</translation>
    </message>
    <message>
        <source>Connected to %1</source>
        <translation>Connecté à %1</translation>
    </message>
    <message numerus="yes">
        <source>%1 is out of reach: %n change(s) waiting to be sent</source>
        <translation>
            <numerusform>%1 est injoignable : %n modification en attente d&apos;envoi</numerusform>
            <numerusform>%1 est injoignable : %n modifications en attente d&apos;envoi</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 is out of reach: working on this computer&apos;s copies</source>
        <translation>%1 est injoignable : travail sur les copies de cet ordinateur</translation>
    </message>
    <message>
        <source>%1 is a server of another version</source>
        <translation>%1 est un serveur d&apos;une autre version</translation>
    </message>
    <message>
        <source>%1 waits for its certificate to be confirmed</source>
        <translation>%1 attend la confirmation de son certificat</translation>
    </message>
    <message>
        <source>%1 refused: its certificate changed</source>
        <translation>%1 refusé : son certificat a changé</translation>
    </message>
    <message>
        <source>This computer does not know the certificate of the server %1. Its SHA-256 fingerprint is
%2
Compare it with the fingerprint the server printed when it started; accept it only when both are the same.</source>
        <translation>Cet ordinateur ne connaît pas le certificat du serveur %1. Son empreinte SHA-256 est
%2
Comparez-la avec l&apos;empreinte que le serveur a affichée à son démarrage ; ne l&apos;acceptez que si les deux sont identiques.</translation>
    </message>
    <message>
        <source>The certificate of the server %1 has changed, so Lumora does not connect to it.
Confirmed before: %2
Presented now: %3
If the clinic replaced the server&apos;s certificate, remove the confirmed fingerprint (the files in the server_trust folder of Lumora&apos;s data folder) and connect again to confirm the new one. Otherwise someone may stand between this computer and the server: ask whoever runs it.</source>
        <translation>Le certificat du serveur %1 a changé : Lumora ne s&apos;y connecte donc pas.
Confirmé auparavant : %2
Présenté maintenant : %3
Si la clinique a remplacé le certificat du serveur, supprimez l&apos;empreinte confirmée (les fichiers du dossier server_trust dans le dossier de données de Lumora) et reconnectez-vous pour confirmer la nouvelle. Sinon, quelqu&apos;un s&apos;interpose peut-être entre cet ordinateur et le serveur : demandez à la personne qui le gère.</translation>
    </message>
    <message>
        <source>The fingerprint could not be kept: %1</source>
        <translation>L&apos;empreinte n&apos;a pas pu être enregistrée : %1</translation>
    </message>
</context>
<context>
    <name>LMSessionController</name>
    <message>
        <source>Error: %1</source>
        <translation>Erreur : %1</translation>
    </message>
    <message>
        <source>Unable to create account. Please try again.</source>
        <translation>Impossible de créer le compte. Veuillez réessayer.</translation>
    </message>
    <message>
        <source>The sign-in could not be completed: the cloud did not confirm it (%1). Sign in again.</source>
        <translation>La connexion n’a pas pu aboutir : le cloud ne l’a pas confirmée (%1). Reconnectez-vous.</translation>
    </message>
    <message>
        <source>Too many failed sign-ins. Please wait a few seconds before you try again.</source>
        <translation>Trop de connexions échouées. Veuillez patienter quelques secondes avant de réessayer.</translation>
    </message>
    <message numerus="yes">
        <source>Too many failed sign-ins. Please wait %n seconds before you try again.</source>
        <translation>
            <numerusform>Trop de connexions échouées. Veuillez patienter %n seconde avant de réessayer.</numerusform>
            <numerusform>Trop de connexions échouées. Veuillez patienter %n secondes avant de réessayer.</numerusform>
        </translation>
    </message>
    <message>
        <source>First Name can&apos;t be empty</source>
        <translation>Le prénom est obligatoire</translation>
    </message>
    <message>
        <source>Last Name can&apos;t be empty</source>
        <translation>Le nom est obligatoire</translation>
    </message>
    <message>
        <source>Country required</source>
        <translation>Le pays est obligatoire</translation>
    </message>
    <message>
        <source>Phone Number can&apos;t be empty</source>
        <translation>Le numéro de téléphone est obligatoire</translation>
    </message>
    <message>
        <source>Email can&apos;t be empty</source>
        <translation>L’adresse e-mail est obligatoire</translation>
    </message>
    <message>
        <source>Password can&apos;t be empty</source>
        <translation>Le mot de passe est obligatoire</translation>
    </message>
    <message>
        <source>Password must be at least 8 characters long</source>
        <translation>Le mot de passe doit comporter au moins 8 caractères</translation>
    </message>
    <message>
        <source>Connection Error: Please check your network settings and try again.</source>
        <translation>Erreur de connexion : vérifiez vos paramètres réseau et réessayez.</translation>
    </message>
    <message>
        <source>You can now log in with your email: </source>
        <translation>Vous pouvez maintenant vous connecter avec votre adresse e-mail : </translation>
    </message>
    <message>
        <source>Email address or password incorrect</source>
        <translation>Adresse e-mail ou mot de passe incorrect</translation>
    </message>
</context>
<context>
    <name>LMSnapshotListModel</name>
    <message>
        <source>Initial</source>
        <translation>Initial</translation>
    </message>
    <message>
        <source>Design %1</source>
        <translation>Design %1</translation>
    </message>
</context>
<context>
    <name>LMUpdatesController</name>
    <message>
        <source>Updates are not available on this platform.</source>
        <translation>Les mises à jour ne sont pas disponibles sur cette plateforme.</translation>
    </message>
</context>
<context>
    <name>LMViewControllerBase</name>
    <message>
        <source>Import Template</source>
        <translation>Importer un modèle</translation>
    </message>
</context>
<context>
    <name>LibVellox::AnnotationTool</name>
    <message>
        <source>Pin</source>
        <translation>Repère</translation>
    </message>
    <message>
        <source>Note</source>
        <translation>Note</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Supprimer</translation>
    </message>
</context>
<context>
    <name>LibVellox::BrushTool</name>
    <message>
        <source>Angle Snap</source>
        <translation>Magnétisme des angles</translation>
    </message>
    <message>
        <source>Curve</source>
        <translation>Courbe</translation>
    </message>
    <message>
        <source>Line</source>
        <translation>Ligne</translation>
    </message>
    <message>
        <source>Rectangle</source>
        <translation>Rectangle</translation>
    </message>
    <message>
        <source>Sketch</source>
        <translation>Esquisse</translation>
    </message>
</context>
<context>
    <name>LibVellox::LipMaskTool</name>
    <message>
        <source>Reset Lip Mask</source>
        <translation>Réinitialiser le masque labial</translation>
    </message>
</context>
<context>
    <name>LibVellox::SelectTransformTool</name>
    <message>
        <source>Mirror</source>
        <translation>Symétrie</translation>
    </message>
    <message>
        <source>Duplicate</source>
        <translation>Dupliquer</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Supprimer</translation>
    </message>
</context>
<context>
    <name>LibVellox::SimulationTool</name>
    <message>
        <source>Smudge</source>
        <translation>Estomper</translation>
    </message>
    <message>
        <source>Select Material</source>
        <translation>Choisir le matériau</translation>
    </message>
    <message>
        <source>Whitening</source>
        <translation>Blanchiment</translation>
    </message>
</context>
<context>
    <name>LibVellox::ToolManager</name>
    <message>
        <source>Select</source>
        <comment>Selection Tool</comment>
        <translation>Sélection</translation>
    </message>
    <message>
        <source>Tooth</source>
        <translation>Dent</translation>
    </message>
    <message>
        <source>Shape</source>
        <translation>Forme</translation>
    </message>
    <message>
        <source>Measure</source>
        <translation>Mesure</translation>
    </message>
    <message>
        <source>Simulate</source>
        <translation>Simulation</translation>
    </message>
    <message>
        <source>Lip Mask</source>
        <translation>Masque labial</translation>
    </message>
    <message>
        <source>No teeth found in the current design.  Please create some teeth before activating the Simulation tool.</source>
        <translation>Aucune dent n’a été trouvée dans le design actuel. Créez des dents avant d’activer l’outil Simulation.</translation>
    </message>
    <message>
        <source>Annotate</source>
        <translation>Annoter</translation>
    </message>
</context>
<context>
    <name>LineStyleButton</name>
    <message>
        <source>Solid</source>
        <translation>Continu</translation>
    </message>
    <message>
        <source>Dashed</source>
        <translation>Tireté</translation>
    </message>
    <message>
        <source>Dotted</source>
        <translation>Pointillé</translation>
    </message>
    <message>
        <source>Line</source>
        <translation>Trait</translation>
    </message>
    <message>
        <source>Line (mixed)</source>
        <translation>Trait (mixte)</translation>
    </message>
    <message>
        <source>Width</source>
        <translation>Épaisseur</translation>
    </message>
    <message>
        <source>Style</source>
        <translation>Style</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Opening your account&apos;s store on this computer…</source>
        <translation>Ouverture du stockage de votre compte sur cet ordinateur…</translation>
    </message>
</context>
<context>
    <name>MessageDialog</name>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>MouthShadowPanel</name>
    <message>
        <source>Mouth Shadow</source>
        <translation>Ombre buccale</translation>
    </message>
    <message>
        <source>Opacity</source>
        <translation>Opacité</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Taille</translation>
    </message>
</context>
<context>
    <name>NewCaseDialog</name>
    <message>
        <source>New Case</source>
        <translation>Nouveau cas</translation>
    </message>
    <message>
        <source>Create</source>
        <translation>Créer</translation>
    </message>
    <message>
        <source>Whose smile is it? You can change the names later.</source>
        <translation>À qui appartient ce sourire ? Vous pourrez modifier les noms plus tard.</translation>
    </message>
    <message>
        <source>First Name</source>
        <translation>Prénom</translation>
    </message>
    <message>
        <source>Last Name</source>
        <translation>Nom</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
</context>
<context>
    <name>OpenCaseBar</name>
    <message>
        <source>Open case</source>
        <translation>Cas ouvert</translation>
    </message>
    <message>
        <source>Photos</source>
        <translation>Photos</translation>
    </message>
    <message>
        <source>Design</source>
        <translation>Design</translation>
    </message>
    <message>
        <source>Close Case</source>
        <translation>Fermer le cas</translation>
    </message>
</context>
<context>
    <name>OpenCaseProgress</name>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
</context>
<context>
    <name>PhotoImportPopover</name>
    <message>
        <source>Import a Photo</source>
        <translation>Importer une photo</translation>
    </message>
    <message>
        <source>Photos</source>
        <translation>Photos</translation>
    </message>
    <message>
        <source>Delete Photo</source>
        <translation>Supprimer la photo</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Supprimer</translation>
    </message>
    <message>
        <source>Delete this photo? It is removed from the case with its thumbnail and cannot be brought back.</source>
        <translation>Supprimer cette photo ? Elle est retirée du cas avec sa vignette et ne pourra pas être récupérée.</translation>
    </message>
    <message>
        <source>Add Image</source>
        <translation>Ajouter une image</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
</context>
<context>
    <name>PhotoSlot</name>
    <message>
        <source>Replace…</source>
        <translation>Remplacer…</translation>
    </message>
    <message>
        <source>Import…</source>
        <translation>Importer…</translation>
    </message>
    <message>
        <source>Turn left</source>
        <translation>Pivoter à gauche</translation>
    </message>
    <message>
        <source>Turn right</source>
        <translation>Pivoter à droite</translation>
    </message>
    <message>
        <source>Delete photo</source>
        <translation>Supprimer la photo</translation>
    </message>
</context>
<context>
    <name>PlaceChooser</name>
    <message>
        <source>Where your cases are kept</source>
        <translation>Où vos cas sont conservés</translation>
    </message>
    <message>
        <source>On this computer</source>
        <translation>Sur cet ordinateur</translation>
    </message>
    <message>
        <source>On a clinic server</source>
        <translation>Sur un serveur de la clinique</translation>
    </message>
    <message>
        <source>Server address, e.g. server.clinic.lan:8443</source>
        <translation>Adresse du serveur, p. ex. server.clinic.lan:8443</translation>
    </message>
    <message>
        <source>Use This Place</source>
        <translation>Utiliser cet emplacement</translation>
    </message>
</context>
<context>
    <name>PointEditButton</name>
    <message>
        <source>Edit Points</source>
        <translation>Modifier les points</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Midline</source>
        <translation>Ligne médiane</translation>
    </message>
    <message>
        <source>Right Eye</source>
        <translation>Œil droit</translation>
    </message>
    <message>
        <source>Left Eye</source>
        <translation>Œil gauche</translation>
    </message>
    <message>
        <source>Lip Commissure</source>
        <translation>Commissure labiale</translation>
    </message>
    <message>
        <source>Pupils</source>
        <translation>Pupilles</translation>
    </message>
</context>
<context>
    <name>RetractedMatchPage</name>
    <message>
        <source>Back</source>
        <translation>Retour</translation>
    </message>
    <message>
        <source>Smile &amp; Retracted Matching</source>
        <translation>Alignement du sourire et de la vue avec écarteurs</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Suivant</translation>
    </message>
    <message>
        <source>1. Position the line at two incisal edge points which are also visible in the natural smiling photo</source>
        <translation>1. Placez la ligne sur deux points des bords incisifs également visibles sur la photo du sourire naturel</translation>
    </message>
    <message>
        <source>2. Position the line at the same two points, and use the slider to check the fit and adjust</source>
        <translation>2. Placez la ligne sur les deux mêmes points, puis vérifiez la superposition avec le curseur et ajustez-la</translation>
    </message>
    <message>
        <source>Accept</source>
        <translation>Valider</translation>
    </message>
</context>
<context>
    <name>RulerDeletePopover</name>
    <message>
        <source>Delete Measurement</source>
        <translation>Supprimer la mesure</translation>
    </message>
</context>
<context>
    <name>SampleCasesDialog</name>
    <message>
        <source>Sample Cases</source>
        <translation>Cas d’exemple</translation>
    </message>
    <message>
        <source>No sample cases are published at the moment.</source>
        <translation>Aucun cas d’exemple n’est publié pour le moment.</translation>
    </message>
    <message>
        <source>Try Again</source>
        <translation>Réessayer</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Fermer</translation>
    </message>
</context>
<context>
    <name>SampleList</name>
    <message>
        <source>Add to My Cases</source>
        <translation>Ajouter à mes cas</translation>
    </message>
</context>
<context>
    <name>ShapeMenu</name>
    <message>
        <source>Shape</source>
        <translation>Forme</translation>
    </message>
    <message>
        <source>Tooth shape: tap for this tooth, hold for both sides</source>
        <translation>Forme de la dent : cliquez pour cette dent, maintenez pour les deux côtés</translation>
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
        <translation>Connectez-vous à votre compte</translation>
    </message>
    <message>
        <source>Email</source>
        <translation>E-mail</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Mot de passe</translation>
    </message>
    <message>
        <source>Sign In</source>
        <translation>Se connecter</translation>
    </message>
    <message>
        <source>New to Lumora?</source>
        <translation>Nouveau sur Lumora ?</translation>
    </message>
    <message>
        <source>Create an Account</source>
        <translation>Créer un compte</translation>
    </message>
</context>
<context>
    <name>SignUpPage</name>
    <message>
        <source>Create an Account</source>
        <translation>Créer un compte</translation>
    </message>
    <message>
        <source>First Name</source>
        <translation>Prénom</translation>
    </message>
    <message>
        <source>Last Name</source>
        <translation>Nom</translation>
    </message>
    <message>
        <source>Select a country</source>
        <translation>Sélectionnez un pays</translation>
    </message>
    <message>
        <source>Phone Number</source>
        <translation>Numéro de téléphone</translation>
    </message>
    <message>
        <source>Email</source>
        <translation>E-mail</translation>
    </message>
    <message>
        <source>Password (at least 8 characters)</source>
        <translation>Mot de passe (8 caractères minimum)</translation>
    </message>
    <message>
        <source>Create Account</source>
        <translation>Créer le compte</translation>
    </message>
    <message>
        <source>I already have an account</source>
        <translation>J’ai déjà un compte</translation>
    </message>
    <message>
        <source>Signup Successful</source>
        <translation>Inscription réussie</translation>
    </message>
    <message>
        <source>You can now log in with your email: </source>
        <translation>Vous pouvez maintenant vous connecter avec votre adresse e-mail : </translation>
    </message>
    <message>
        <source>Sign In</source>
        <translation>Se connecter</translation>
    </message>
</context>
<context>
    <name>SimulationMaterialPicker</name>
    <message>
        <source>Natural Smile</source>
        <translation>Sourire naturel</translation>
    </message>
    <message>
        <source>Retracted</source>
        <translation>Avec écarteurs</translation>
    </message>
    <message>
        <source>Simulation Material</source>
        <translation>Matériau de simulation</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Appliquer</translation>
    </message>
    <message>
        <source>Materials</source>
        <translation>Matériaux</translation>
    </message>
    <message>
        <source>Case Photos</source>
        <translation>Photos du cas</translation>
    </message>
</context>
<context>
    <name>SimulationUnavailableDialog</name>
    <message>
        <source>Simulation Not Available</source>
        <translation>Simulation indisponible</translation>
    </message>
</context>
<context>
    <name>SizePanel</name>
    <message>
        <source>Width</source>
        <translation>Largeur</translation>
    </message>
    <message>
        <source>mm</source>
        <translation>mm</translation>
    </message>
    <message>
        <source>Height</source>
        <translation>Hauteur</translation>
    </message>
    <message>
        <source>Ratio</source>
        <translation>Rapport</translation>
    </message>
    <message>
        <source>mm (est.)</source>
        <translation>mm (est.)</translation>
    </message>
    <message>
        <source>Estimated: the photo&apos;s scale is not calibrated.</source>
        <translation>Estimation : l&apos;échelle de la photo n&apos;est pas étalonnée.</translation>
    </message>
    <message>
        <source>No face to estimate by: calibrate the photo&apos;s scale to measure.</source>
        <translation>Aucun visage pour estimer : étalonnez l&apos;échelle de la photo pour mesurer.</translation>
    </message>
    <message>
        <source>Calibrate</source>
        <translation>Étalonner</translation>
    </message>
</context>
<context>
    <name>StartupFailurePage</name>
    <message>
        <source>Lumora Cannot Start</source>
        <translation>Lumora ne peut pas démarrer</translation>
    </message>
    <message>
        <source>Details for support:</source>
        <translation>Détails pour le support :</translation>
    </message>
    <message>
        <source>Try Again</source>
        <translation>Réessayer</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Quitter</translation>
    </message>
</context>
<context>
    <name>TemplateBrowser</name>
    <message>
        <source>All Collections</source>
        <translation>Toutes les collections</translation>
    </message>
    <message>
        <source>Tooth Contours</source>
        <translation>Contours dentaires</translation>
    </message>
</context>
<context>
    <name>ToothPickerDialog</name>
    <message>
        <source>Identify Teeth (%1 remaining)</source>
        <translation>Identifier les dents (%1 restantes)</translation>
    </message>
    <message>
        <source>Which tooth is this outline?</source>
        <translation>À quelle dent correspond ce contour ?</translation>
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
        <translation>Menu de la variante</translation>
    </message>
    <message>
        <source>Rename</source>
        <translation>Renommer</translation>
    </message>
    <message>
        <source>Duplicate</source>
        <translation>Dupliquer</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Supprimer</translation>
    </message>
    <message>
        <source>New Variation</source>
        <translation>Nouvelle variante</translation>
    </message>
</context>
<context>
    <name>VariationDeleteDialog</name>
    <message>
        <source>Delete Variation</source>
        <translation>Supprimer la variante</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Supprimer</translation>
    </message>
    <message>
        <source>Delete the variation “%1”? This cannot be undone.</source>
        <translation>Supprimer la variante « %1 » ? Cette action est irréversible.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
</context>
<context>
    <name>VariationRenameDialog</name>
    <message>
        <source>Rename Variation</source>
        <translation>Renommer la variante</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Nom</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
</context>
<context>
    <name>VelloxNode</name>
    <message>
        <source>The view was closed before the task ran.</source>
        <translation>La vue a été fermée avant l’exécution de la tâche.</translation>
    </message>
    <message>
        <source>Unknown render task kind %1.</source>
        <translation>Type de tâche de rendu inconnu : %1.</translation>
    </message>
    <message>
        <source>The view has nothing to export.</source>
        <translation>La vue n’a rien à exporter.</translation>
    </message>
    <message>
        <source>An image of %1 x %2 pixels is larger than this computer can render (%3 pixels a side).</source>
        <translation>Une image de %1 x %2 pixels dépasse ce que cet ordinateur peut rendre (%3 pixels de côté).</translation>
    </message>
    <message>
        <source>The view could not be read back.</source>
        <translation>Le contenu de la vue n’a pas pu être relu.</translation>
    </message>
    <message>
        <source>The image could not be saved to %1: %2</source>
        <translation>L’image n’a pas pu être enregistrée dans %1 : %2</translation>
    </message>
    <message>
        <source>The view shows no scene.</source>
        <translation>La vue n’affiche aucune scène.</translation>
    </message>
    <message>
        <source>The strokes could not be exported to %1: %2</source>
        <translation>Les tracés n’ont pas pu être exportés vers %1 : %2</translation>
    </message>
    <message>
        <source>The scene has no active design.</source>
        <translation>La scène n’a aucun design actif.</translation>
    </message>
    <message>
        <source>The design has no tooth outline %1.</source>
        <translation>Le design n’a pas de contour pour la dent %1.</translation>
    </message>
    <message>
        <source>The image set needs a height between 1 and %1 pixels.</source>
        <translation>La série d’images doit avoir une hauteur comprise entre 1 et %1 pixels.</translation>
    </message>
    <message>
        <source>The folder %1 could not be created.</source>
        <translation>Le dossier %1 n’a pas pu être créé.</translation>
    </message>
    <message>
        <source>The image %1 could not be saved: %2</source>
        <translation>L’image %1 n’a pas pu être enregistrée : %2</translation>
    </message>
</context>
<context>
    <name>WinOSMain</name>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Fichier</translation>
    </message>
    <message>
        <source>&amp;New Case…</source>
        <translation>&amp;Nouveau cas…</translation>
    </message>
    <message>
        <source>&amp;Open Case</source>
        <translation>&amp;Ouvrir le cas</translation>
    </message>
    <message>
        <source>&amp;Import a Case…</source>
        <translation>&amp;Importer un cas…</translation>
    </message>
    <message>
        <source>&amp;Close Case</source>
        <translation>&amp;Fermer le cas</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>&amp;Quitter</translation>
    </message>
    <message>
        <source>&amp;Account</source>
        <translation>&amp;Compte</translation>
    </message>
    <message>
        <source>&amp;Sign Out</source>
        <translation>Se &amp;déconnecter</translation>
    </message>
    <message>
        <source>&amp;Language</source>
        <translation>&amp;Langue</translation>
    </message>
    <message>
        <source>Signed in as %1</source>
        <translation>Connecté en tant que %1</translation>
    </message>
    <message>
        <source>Nobody is signed in</source>
        <translation>Personne n’est connecté</translation>
    </message>
</context>
</TS>

<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt_BR">
<context>
    <name>AnnotationPanel</name>
    <message>
        <source>Annotations</source>
        <translation>Anotações</translation>
    </message>
    <message>
        <source>Note</source>
        <translation>Nota</translation>
    </message>
    <message>
        <source>Comment Pin %1</source>
        <translation>Marcador de comentário %1</translation>
    </message>
    <message>
        <source>Click the photo to place a pin or a note (choose which above); drag one to move it.</source>
        <translation>Clique na foto para colocar um marcador ou uma nota (escolha qual acima); arraste um para movê-lo.</translation>
    </message>
    <message>
        <source>Wording of the note</source>
        <translation>Texto da nota</translation>
    </message>
    <message>
        <source>Delete Note</source>
        <translation>Excluir nota</translation>
    </message>
    <message>
        <source>Delete Pin</source>
        <translation>Excluir marcador</translation>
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
        <translation>Aceitar</translation>
    </message>
    <message>
        <source>Lay the caliper&apos;s ends over a length you know, and type that length.</source>
        <translation>Coloque as pontas do paquímetro sobre um comprimento que conheça e digite esse comprimento.</translation>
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
        <translation>Exemplo</translation>
    </message>
    <message>
        <source>In the cloud</source>
        <translation>Na nuvem</translation>
    </message>
    <message>
        <source>Case actions</source>
        <translation>Ações do caso</translation>
    </message>
</context>
<context>
    <name>CaseGalleryModel</name>
    <message>
        <source>The case could not be deleted from the cloud: %1 It is still there; delete it again later.</source>
        <translation>Não foi possível excluir o caso da nuvem: %1 Ele continua lá; exclua-o novamente mais tarde.</translation>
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
        <translation>Excluir…</translation>
    </message>
</context>
<context>
    <name>CaseImportDialog</name>
    <message>
        <source>Import a Case</source>
        <translation>Importar um caso</translation>
    </message>
    <message>
        <source>Enter the address of a zipped case folder, for example one a colleague shared with you.</source>
        <translation>Informe o endereço de uma pasta de caso compactada, por exemplo uma que um colega compartilhou com você.</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Parar</translation>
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
        <translation>Sorriso natural</translation>
    </message>
    <message>
        <source>Retracted</source>
        <translation>Com afastador</translation>
    </message>
    <message>
        <source>Occlusal Maxillary</source>
        <translation>Oclusal superior</translation>
    </message>
    <message>
        <source>12 O&apos;Clock</source>
        <translation>Vista de 12 horas</translation>
    </message>
    <message>
        <source>Left Profile</source>
        <comment>side view</comment>
        <translation>Perfil esquerdo</translation>
    </message>
    <message>
        <source>Right Profile</source>
        <comment>side view</comment>
        <translation>Perfil direito</translation>
    </message>
    <message>
        <source>Left Buccal</source>
        <comment>angled side view</comment>
        <translation>Vestibular esquerda</translation>
    </message>
    <message>
        <source>Right Buccal</source>
        <comment>angled side view</comment>
        <translation>Vestibular direita</translation>
    </message>
    <message>
        <source>User Photo %1</source>
        <translation>Foto própria %1</translation>
    </message>
</context>
<context>
    <name>CertificatePrompt</name>
    <message>
        <source>Connect to %1?</source>
        <translation>Conectar-se a %1?</translation>
    </message>
    <message>
        <source>This computer does not know the server&apos;s certificate. Compare its fingerprint with the one the server printed when it started, and accept it only when both are the same.</source>
        <translation>Este computador não conhece o certificado do servidor. Compare a sua impressão digital com a que o servidor mostrou ao iniciar e aceite-o só se as duas forem iguais.</translation>
    </message>
    <message>
        <source>Do Not Connect</source>
        <translation>Não conectar</translation>
    </message>
    <message>
        <source>Accept and Connect</source>
        <translation>Aceitar e conectar</translation>
    </message>
</context>
<context>
    <name>CertificateRefusal</name>
    <message>
        <source>Server Certificate Changed</source>
        <translation>O certificado do servidor mudou</translation>
    </message>
    <message>
        <source>The certificate of the server %1 has changed since this computer confirmed it, so Lumora does not connect to it.</source>
        <translation>O certificado do servidor %1 mudou desde que este computador o confirmou, por isso o Lumora não se liga a ele.</translation>
    </message>
    <message>
        <source>Confirmed before:</source>
        <translation>Confirmado antes:</translation>
    </message>
    <message>
        <source>Presented now:</source>
        <translation>Apresentado agora:</translation>
    </message>
    <message>
        <source>If the clinic replaced the server&apos;s certificate, remove the confirmed fingerprint (the files in the server_trust folder of Lumora&apos;s data folder) and connect again to confirm the new one. Otherwise someone may stand between this computer and the server: ask whoever runs it. Until then, Lumora works on this computer&apos;s copies and sends nothing to the server.</source>
        <translation>Se a clínica substituiu o certificado do servidor, remova a impressão digital confirmada (os ficheiros da pasta server_trust na pasta de dados do Lumora) e ligue-se de novo para confirmar a nova. Caso contrário, alguém pode estar entre este computador e o servidor: pergunte a quem o gere. Até lá, o Lumora trabalha com as cópias deste computador e não envia nada ao servidor.</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Fechar</translation>
    </message>
</context>
<context>
    <name>CloudSyncLabel</name>
    <message>
        <source>Only on this computer</source>
        <translation>Apenas neste computador</translation>
    </message>
    <message>
        <source>Waiting to send to the cloud</source>
        <translation>Aguardando envio para a nuvem</translation>
    </message>
    <message>
        <source>Saved in the cloud</source>
        <translation>Salvo na nuvem</translation>
    </message>
</context>
<context>
    <name>ColorChip</name>
    <message>
        <source>Colour (mixed)</source>
        <translation>Cor (mista)</translation>
    </message>
    <message>
        <source>Colour</source>
        <translation>Cor</translation>
    </message>
</context>
<context>
    <name>DeleteCaseDialog</name>
    <message>
        <source>Delete Case</source>
        <translation>Excluir caso</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Excluir</translation>
    </message>
    <message>
        <source>Delete the case of %1? Its photos and designs will be removed.</source>
        <translation>Excluir o caso de %1? As fotos e os designs do caso serão removidos.</translation>
    </message>
    <message>
        <source>Delete it from the cloud too</source>
        <translation>Excluir também da nuvem</translation>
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
        <translation>Clique nos pontos do contorno um após o outro e depois em ✓ para fechá-lo; Esc cancela</translation>
    </message>
</context>
<context>
    <name>DesignHeader</name>
    <message>
        <source>Back</source>
        <translation>Voltar</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>Desfazer</translation>
    </message>
    <message>
        <source>Redo</source>
        <translation>Refazer</translation>
    </message>
    <message>
        <source>Zoom Out</source>
        <translation>Reduzir zoom</translation>
    </message>
    <message>
        <source>Fit</source>
        <translation>Ajustar</translation>
    </message>
    <message>
        <source>Zoom In</source>
        <translation>Ampliar zoom</translation>
    </message>
    <message>
        <source>Face Setup</source>
        <translation>Configuração da face</translation>
    </message>
    <message>
        <source>Retracted Match</source>
        <translation>Alinhar com afastador</translation>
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
        <translation>Contornos dentais</translation>
    </message>
</context>
<context>
    <name>DesignPhotoPanel</name>
    <message>
        <source>Editing</source>
        <translation>Editando</translation>
    </message>
    <message>
        <source>On</source>
        <translation>Ativada</translation>
    </message>
    <message>
        <source>Mouth Masked</source>
        <translation>Boca mascarada</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Desativada</translation>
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
        <translation>Opacidade</translation>
    </message>
    <message>
        <source>Layers</source>
        <translation>Camadas</translation>
    </message>
    <message>
        <source>Design</source>
        <translation>Design</translation>
    </message>
    <message>
        <source>Guides</source>
        <translation>Guias</translation>
    </message>
    <message>
        <source>Lock Guides</source>
        <translation>Bloquear guias</translation>
    </message>
    <message>
        <source>Measurements</source>
        <translation>Medidas</translation>
    </message>
    <message>
        <source>Simulation</source>
        <translation>Simulação</translation>
    </message>
    <message>
        <source>Lip Mask</source>
        <translation>Máscara labial</translation>
    </message>
    <message>
        <source>A click steps the lip mask through Off, Editing, On and Mouth Masked. Next: %1</source>
        <translation>Um clique passa a máscara labial por Desligada, Edição, Ligada e Boca mascarada. Próximo: %1</translation>
    </message>
    <message>
        <source>Teeth Follow Guide</source>
        <translation>Dentes seguem a guia</translation>
    </message>
    <message>
        <source>Reset Lip Mask</source>
        <translation>Redefinir máscara labial</translation>
    </message>
    <message>
        <source>%1 turned on</source>
        <translation>%1 ativado</translation>
    </message>
    <message>
        <source>%1 turned off</source>
        <translation>%1 desativado</translation>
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
        <translation>Mais ações</translation>
    </message>
</context>
<context>
    <name>EffectPanel</name>
    <message>
        <source>Tooth Effect (%1 Selected)</source>
        <translation>Efeito no dente (%1 selecionado)</translation>
    </message>
    <message>
        <source>Global Effect (%1 Selected)</source>
        <translation>Efeito global (%1 selecionados)</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Fechar</translation>
    </message>
    <message>
        <source>Whitening</source>
        <translation>Clareamento</translation>
    </message>
    <message>
        <source>Highlights</source>
        <translation>Realces</translation>
    </message>
    <message>
        <source>Exposure</source>
        <translation>Exposição</translation>
    </message>
    <message>
        <source>Brush Size</source>
        <translation>Tamanho do pincel</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>Redefinir</translation>
    </message>
</context>
<context>
    <name>ExportFileDialog</name>
    <message>
        <source>Export the Design as STL</source>
        <translation>Exportar o design como STL</translation>
    </message>
    <message>
        <source>Export an Image</source>
        <translation>Exportar uma imagem</translation>
    </message>
</context>
<context>
    <name>ExportLayoutButtons</name>
    <message>
        <source>Single</source>
        <translation>Única</translation>
    </message>
    <message>
        <source>Horizontal Split</source>
        <translation>Divisão horizontal</translation>
    </message>
    <message>
        <source>Vertical Split</source>
        <translation>Divisão vertical</translation>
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
        <translation>1200 × 1200 (quadrado)</translation>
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
        <translation>Tamanho</translation>
    </message>
    <message>
        <source>Black and White</source>
        <translation>Preto e branco</translation>
    </message>
    <message>
        <source>Saved as %1</source>
        <translation>Salvo como %1</translation>
    </message>
    <message>
        <source>Export Image</source>
        <translation>Exportar imagem</translation>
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
        <translation>Espaço insuficiente</translation>
    </message>
    <message>
        <source>There is not enough free space where the file goes. Free at least 50 MB, or choose another place.</source>
        <translation>Não há espaço livre suficiente no local do arquivo. Libere pelo menos 50 MB ou escolha outro local.</translation>
    </message>
    <message>
        <source>Error Writing File</source>
        <translation>Erro ao gravar o arquivo</translation>
    </message>
    <message>
        <source>The file could not be written there. Choose another folder or file name.</source>
        <translation>Não foi possível gravar o arquivo nesse local. Escolha outra pasta ou outro nome de arquivo.</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Voltar</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>Exportar</translation>
    </message>
    <message>
        <source>Nothing to Export</source>
        <translation>Nada para exportar</translation>
    </message>
    <message>
        <source>This design has no tooth outlines to write as STL. Draw or import outlines first.</source>
        <translation>Este design não tem contornos de dentes para escrever como STL. Desenhe ou importe contornos primeiro.</translation>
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
        <translation>Design exibido neste painel</translation>
    </message>
</context>
<context>
    <name>FaceSetupPage</name>
    <message>
        <source>Back</source>
        <translation>Voltar</translation>
    </message>
    <message>
        <source>Face Setup &amp; Rotation</source>
        <translation>Configuração e rotação da face</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Avançar</translation>
    </message>
    <message>
        <source>%1 degrees</source>
        <translation>%1 graus</translation>
    </message>
    <message>
        <source>Skip</source>
        <translation>Pular</translation>
    </message>
    <message>
        <source>Accept</source>
        <translation>Aceitar</translation>
    </message>
</context>
<context>
    <name>FileBrowserDialog</name>
    <message>
        <source>There is no folder at this path.</source>
        <translation>Não há nenhuma pasta neste caminho.</translation>
    </message>
    <message>
        <source>Something of this name is already in this folder.</source>
        <translation>Já existe algo com este nome nesta pasta.</translation>
    </message>
    <message>
        <source>The folder could not be made here.</source>
        <translation>Não foi possível criar a pasta aqui.</translation>
    </message>
    <message>
        <source>Up</source>
        <translation>Subir</translation>
    </message>
    <message>
        <source>New Folder</source>
        <translation>Nova pasta</translation>
    </message>
    <message>
        <source>Folder name</source>
        <translation>Nome da pasta</translation>
    </message>
    <message>
        <source>Create</source>
        <translation>Criar</translation>
    </message>
    <message>
        <source>File name</source>
        <translation>Nome do ficheiro</translation>
    </message>
    <message>
        <source>A file of this name exists in this folder. Save again to replace it.</source>
        <translation>Já existe um ficheiro com este nome nesta pasta. Guarde de novo para o substituir.</translation>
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
        <translation>Substituir</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Salvar</translation>
    </message>
</context>
<context>
    <name>FirebaseCaseDataProvider</name>
    <message>
        <source>Variation</source>
        <translation>Variação</translation>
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
        <translation>Bem-vindo ao Lumora</translation>
    </message>
    <message>
        <source>Create a case for your first patient, then import their photos to design a new smile. The sample cases show what a finished design looks like.</source>
        <translation>Crie um caso para o seu primeiro paciente e importe as fotos dele para planejar um novo sorriso. Os casos de exemplo mostram como fica um design concluído.</translation>
    </message>
    <message>
        <source>Create Your First Case</source>
        <translation>Crie seu primeiro caso</translation>
    </message>
    <message>
        <source>Explore Sample Cases</source>
        <translation>Explorar os casos de exemplo</translation>
    </message>
    <message>
        <source>Create a case for your first patient, then import their photos to design a new smile.</source>
        <translation>Crie um caso para o seu primeiro paciente e importe as fotos dele para planejar um novo sorriso.</translation>
    </message>
</context>
<context>
    <name>GalleryPage</name>
    <message>
        <source>No patient matches “%1”.</source>
        <translation>Nenhum paciente corresponde a “%1”.</translation>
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
        <translation>Recentes</translation>
    </message>
    <message>
        <source>Last name</source>
        <translation>Sobrenome</translation>
    </message>
    <message>
        <source>Sample Cases</source>
        <translation>Casos de exemplo</translation>
    </message>
    <message>
        <source>New Case</source>
        <translation>Novo caso</translation>
    </message>
</context>
<context>
    <name>GuideListModel</name>
    <message>
        <source>Midline</source>
        <translation>Linha média</translation>
    </message>
    <message>
        <source>Proportion Guide</source>
        <translation>Guia de proporções</translation>
    </message>
    <message>
        <source>Horizontal Line</source>
        <translation>Linha horizontal</translation>
    </message>
    <message>
        <source>Gingival Curve</source>
        <translation>Curva gengival</translation>
    </message>
</context>
<context>
    <name>LMApplicationController</name>
    <message>
        <source>Lumora could not open the store that keeps your account and your cases on this computer, so nobody can sign in.</source>
        <translation>O Lumora não conseguiu abrir o armazenamento que guarda sua conta e seus casos neste computador, então ninguém pode entrar.</translation>
    </message>
    <message>
        <source>This account&apos;s cases cannot be kept on this computer: the account&apos;s id names no folder. Ask support to look at the account.</source>
        <translation>Os casos desta conta não podem ser guardados neste computador: o identificador da conta não serve como nome de pasta. Peça ao suporte que verifique a conta.</translation>
    </message>
    <message>
        <source>Lumora draws your photos and designs with OpenGL 4.1, which this computer&apos;s graphics driver does not provide. Update the graphics driver, then start Lumora again.</source>
        <translation>O Lumora desenha suas fotos e projetos com OpenGL 4.1, que o driver gráfico deste computador não oferece. Atualize o driver gráfico e inicie o Lumora novamente.</translation>
    </message>
    <message>
        <source>Update Required</source>
        <translation>Atualização necessária</translation>
    </message>
    <message>
        <source>Lumora %1 is no longer supported. Please update to version %2 or later, then log in again.</source>
        <translation>O Lumora %1 não é mais compatível. Atualize para a versão %2 ou posterior e entre novamente.</translation>
    </message>
    <message>
        <source>The cloud client is starting again.</source>
        <translation>O cliente da nuvem está a reiniciar.</translation>
    </message>
</context>
<context>
    <name>LMBackendPlace</name>
    <message>
        <source>Cases kept on this computer</source>
        <translation>Casos guardados neste computador</translation>
    </message>
    <message>
        <source>Cases kept on the clinic server %1</source>
        <translation>Casos guardados no servidor da clínica %1</translation>
    </message>
    <message>
        <source>Type the clinic server&apos;s address, for example server.clinic.lan:8443.</source>
        <translation>Escreva o endereço do servidor da clínica, por exemplo server.clinic.lan:8443.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a server address: type its name or IP address, and its port after a colon when it is not %2.</source>
        <translation>«%1» não é um endereço de servidor: escreva o seu nome ou endereço IP e, após dois pontos, a porta, se não for %2.</translation>
    </message>
    <message>
        <source>This run was started for the server %1; start Lumora without LUMORA_SERVER to choose another place.</source>
        <translation>Esta execução foi iniciada para o servidor %1; inicie o Lumora sem LUMORA_SERVER para escolher outro local.</translation>
    </message>
    <message>
        <source>The place could not be kept in the settings; it stays as it was.</source>
        <translation>Não foi possível guardar o local nas definições; fica como estava.</translation>
    </message>
    <message>
        <source>The server could not be kept in the settings.</source>
        <translation>Não foi possível guardar o servidor nas definições.</translation>
    </message>
</context>
<context>
    <name>LMCaseDocumentController</name>
    <message>
        <source>The cloud service is not ready yet. Please try again in a moment.</source>
        <translation>O serviço em nuvem ainda não está pronto. Tente novamente em instantes.</translation>
    </message>
    <message>
        <source>Sign in to create a case.</source>
        <translation>Entre na sua conta para criar um caso.</translation>
    </message>
    <message>
        <source>Sign in to delete cases.</source>
        <translation>Entre na sua conta para excluir casos.</translation>
    </message>
    <message>
        <source>This case is no longer in the gallery.</source>
        <translation>Este caso não está mais na galeria.</translation>
    </message>
    <message>
        <source>This case was deleted on another device.</source>
        <translation>Este caso foi excluído em outro dispositivo.</translation>
    </message>
    <message>
        <source>Unnamed Case</source>
        <translation>Caso sem nome</translation>
    </message>
    <message>
        <source>The folder &quot;%1&quot; could not be created in %2. Nothing was exported.</source>
        <translation>Não foi possível criar a pasta “%1” em %2. Nada foi exportado.</translation>
    </message>
    <message>
        <source>This case is stored in the cloud and hasn&apos;t been downloaded to this device yet.

Connect to the internet and try again.</source>
        <translation>Este caso está armazenado na nuvem e ainda não foi baixado para este dispositivo.

Conecte-se à internet e tente novamente.</translation>
    </message>
    <message>
        <source>The case could not be synchronized with the cloud. Please try again.</source>
        <translation>Não foi possível sincronizar o caso com a nuvem. Tente novamente.</translation>
    </message>
    <message>
        <source>The case folder could not be created on this device.</source>
        <translation>Não foi possível criar a pasta do caso neste dispositivo.</translation>
    </message>
    <message>
        <source>The case could not be downloaded from the cloud, so it can&apos;t be opened yet.

%1</source>
        <translation>Não foi possível baixar o caso da nuvem; por isso, ele ainda não pode ser aberto.

%1</translation>
    </message>
    <message>
        <source>The case could not be opened. It was left on this device as it is.

%1</source>
        <translation>Não foi possível abrir o caso. Ele foi mantido como estava neste dispositivo.

%1</translation>
    </message>
    <message>
        <source>Error reading image file.  The file may be corrupt or has an unsupported format.</source>
        <translation>Erro ao ler o arquivo de imagem. O arquivo pode estar corrompido ou em um formato não suportado.</translation>
    </message>
    <message>
        <source>Only photo files on this computer can be imported.</source>
        <translation>Só é possível importar arquivos de foto deste computador.</translation>
    </message>
    <message>
        <source>The file &quot;%1&quot; could not be opened.</source>
        <translation>Não foi possível abrir o arquivo “%1”.</translation>
    </message>
    <message>
        <source>The photo is too large to import (%1 × %2 pixels). Photos of up to %3 million pixels can be imported.</source>
        <translation>A foto é grande demais para ser importada (%1 × %2 pixels). É possível importar fotos de até %3 milhões de pixels.</translation>
    </message>
    <message>
        <source>There is not enough memory to import this photo.</source>
        <translation>Não há memória suficiente para importar esta foto.</translation>
    </message>
    <message>
        <source>Cannot change sample case photos.  Please start a new case to import your new patient images.</source>
        <translation>Não é possível alterar as fotos de um caso de exemplo. Crie um novo caso para importar as imagens do seu paciente.</translation>
    </message>
    <message>
        <source>This case can no longer be changed. It may have been deleted on another device.</source>
        <translation>Este caso não pode mais ser alterado. Ele pode ter sido excluído em outro dispositivo.</translation>
    </message>
    <message>
        <source>This photo slot does not exist in the case.</source>
        <translation>Esta posição de foto não existe no caso.</translation>
    </message>
    <message>
        <source>Sample cases can be downloaded once you are signed in and connected.</source>
        <translation>Os casos de exemplo podem ser baixados depois que você entrar na sua conta e estiver conectado.</translation>
    </message>
    <message>
        <source>This sample case is not in the published list of sample cases.</source>
        <translation>Este caso de exemplo não está na lista publicada de casos de exemplo.</translation>
    </message>
    <message>
        <source>Error downloading sample case</source>
        <translation>Erro ao baixar o caso de exemplo</translation>
    </message>
    <message>
        <source>Error reading sample case data</source>
        <translation>Erro ao ler os dados do caso de exemplo</translation>
    </message>
    <message>
        <source>This sample case has the id of one of your own cases; your case was left as it is.</source>
        <translation>Este caso de exemplo tem o identificador de um dos seus casos; o seu caso foi mantido como estava.</translation>
    </message>
    <message>
        <source>Error writing sample case data</source>
        <translation>Erro ao gravar os dados do caso de exemplo</translation>
    </message>
    <message>
        <source>Error reading sample case metadata</source>
        <translation>Erro ao ler os metadados do caso de exemplo</translation>
    </message>
    <message>
        <source>The photo file is incomplete: it ends before the whole photo. It may have been cut short while it was copied or downloaded.</source>
        <translation>O arquivo da foto está incompleto: termina antes do fim da foto. Pode ter sido interrompido durante a cópia ou o download.</translation>
    </message>
</context>
<context>
    <name>LMCaseImportController</name>
    <message>
        <source>A case is being imported already. Please wait until it has finished.</source>
        <translation>Um caso já está sendo importado. Aguarde até que a importação termine.</translation>
    </message>
    <message>
        <source>Cases can only be imported from secure (https) addresses.</source>
        <translation>Só é possível importar casos de endereços seguros (https).</translation>
    </message>
    <message>
        <source>Error downloading case data.  Please check your internet connection and try again.</source>
        <translation>Erro ao baixar os dados do caso. Verifique sua conexão com a internet e tente novamente.</translation>
    </message>
    <message>
        <source>The request timed out.  Please check your internet connection and try again.</source>
        <translation>A solicitação expirou. Verifique sua conexão com a internet e tente novamente.</translation>
    </message>
    <message>
        <source>Error writing case data</source>
        <translation>Erro ao gravar os dados do caso</translation>
    </message>
    <message>
        <source>The downloaded file holds no case.</source>
        <translation>O arquivo baixado não contém nenhum caso.</translation>
    </message>
    <message>
        <source>This case is in your gallery already; it was left as it is.</source>
        <translation>Este caso já está na sua galeria; ele foi mantido como estava.</translation>
    </message>
    <message>
        <source>The downloaded case could not be read.</source>
        <translation>Não foi possível ler o caso baixado.</translation>
    </message>
</context>
<context>
    <name>LMCasePhotoImport</name>
    <message>
        <source>Importing the photo… step %1 of %2</source>
        <translation>Importando a foto… etapa %1 de %2</translation>
    </message>
    <message>
        <source>Importing the photo…</source>
        <translation>Importando a foto…</translation>
    </message>
    <message>
        <source>Error Reading File</source>
        <translation>Erro ao ler o arquivo</translation>
    </message>
    <message>
        <source>Invalid format selected.  Please choose a JPG file to import.</source>
        <translation>O formato selecionado é inválido. Escolha um arquivo JPG para importar.</translation>
    </message>
</context>
<context>
    <name>LMDesignController</name>
    <message>
        <source>Simulation is not available on non-frontal views.  Select frontal smile or retracted view and try again.</source>
        <translation>A simulação não está disponível em vistas não frontais. Selecione a vista frontal do sorriso ou a vista com afastador e tente novamente.</translation>
    </message>
    <message>
        <source>No teeth found in the design.  Please create some teeth before activating the Simulation tool.</source>
        <translation>Nenhum dente encontrado no design. Crie alguns dentes antes de ativar a ferramenta Simulação.</translation>
    </message>
    <message>
        <source>Update Template</source>
        <translation>Atualizar modelo</translation>
    </message>
    <message>
        <source>Update Shape</source>
        <translation>Atualizar forma</translation>
    </message>
    <message>
        <source>“%1” was changed on another device while your changes waited to be sent. Yours are kept as “%2”.</source>
        <translation>“%1” foi alterado em outro dispositivo enquanto suas alterações aguardavam envio. As suas foram mantidas como “%2”.</translation>
    </message>
    <message>
        <source>Another device changed “%1” at the same time. Your changes stay here; its version is kept as “%2”.</source>
        <translation>Outro dispositivo alterou “%1” ao mesmo tempo. Suas alterações continuam aqui; a versão dele foi mantida como “%2”.</translation>
    </message>
    <message>
        <source>Another device replaced a photo of this case at the same time. Yours is kept as “%1”.</source>
        <translation>Outro dispositivo substituiu uma foto deste caso ao mesmo tempo. A sua foi mantida como “%1”.</translation>
    </message>
    <message>
        <source>“%1” was deleted on another device; its new name was not kept.</source>
        <translation>“%1” foi excluído em outro dispositivo; o novo nome não foi mantido.</translation>
    </message>
    <message>
        <source>“%1” was deleted on another device. Your changes are kept as “%2”.</source>
        <translation>“%1” foi excluído em outro dispositivo. Suas alterações foram mantidas como “%2”.</translation>
    </message>
    <message>
        <source>The teeth follow the guide until it is accepted: click ✓ on the guide, then pick a tooth.</source>
        <translation>Os dentes seguem a guia até que ela seja aceita: clique em ✓ na guia e depois escolha um dente.</translation>
    </message>
    <message>
        <source>This outline is locked: it follows the guide and cannot be picked now.</source>
        <translation>Este contorno está bloqueado: segue a guia e não pode ser selecionado agora.</translation>
    </message>
    <message>
        <source>This material has no shade for tooth %1: it keeps the standard shade.</source>
        <translation>Este material não tem tonalidade para o dente %1: ele mantém a tonalidade padrão.</translation>
    </message>
    <message>
        <source>This material has no shade for teeth %1: they keep the standard shade.</source>
        <translation>Este material não tem tonalidade para os dentes %1: eles mantêm a tonalidade padrão.</translation>
    </message>
    <message>
        <source>This design is too large for the cloud (%1 MB); it is kept on this computer only.</source>
        <translation>Este desenho é grande demais para a nuvem (%1 MB); fica guardado apenas neste computador.</translation>
    </message>
</context>
<context>
    <name>LMExportViewController</name>
    <message>
        <source>Single</source>
        <translation>Única</translation>
    </message>
    <message>
        <source>Horizontal Split</source>
        <translation>Divisão horizontal</translation>
    </message>
    <message>
        <source>Vertical Split</source>
        <translation>Divisão vertical</translation>
    </message>
    <message>
        <source>Unnamed</source>
        <translation>Sem nome</translation>
    </message>
</context>
<context>
    <name>LMGalleryController</name>
    <message>
        <source>Unnamed Case</source>
        <translation>Caso sem nome</translation>
    </message>
    <message>
        <source>Downloading the sample case…</source>
        <translation>Baixando o caso de exemplo…</translation>
    </message>
    <message>
        <source>Downloading the case from the cloud…</source>
        <translation>Baixando o caso da nuvem…</translation>
    </message>
    <message>
        <source>Opening the case…</source>
        <translation>Abrindo o caso…</translation>
    </message>
    <message>
        <source>Newer Case</source>
        <translation>Caso de uma versão mais recente</translation>
    </message>
    <message>
        <source>This case was saved by a newer version of Lumora. Update Lumora to open it.</source>
        <translation>Este caso foi salvo por uma versão mais recente do Lumora. Atualize o Lumora para abri-lo.</translation>
    </message>
    <message>
        <source>Case Not Opened</source>
        <translation>Caso não aberto</translation>
    </message>
    <message>
        <source>The case could not be opened.</source>
        <translation>Não foi possível abrir o caso.</translation>
    </message>
    <message>
        <source>Download Failed</source>
        <translation>Falha no download</translation>
    </message>
    <message>
        <source>The case&apos;s design could not be read, so the case was closed unchanged.</source>
        <translation>Não foi possível ler o design do caso; por isso, ele foi fechado sem alterações.</translation>
    </message>
    <message>
        <source>Case Not Created</source>
        <translation>Caso não criado</translation>
    </message>
    <message>
        <source>Case Not Deleted</source>
        <translation>Caso não excluído</translation>
    </message>
    <message>
        <source>Case Deleted</source>
        <translation>Caso excluído</translation>
    </message>
    <message>
        <source>This case was deleted on another device.</source>
        <translation>Este caso foi excluído em outro dispositivo.</translation>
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
        <translation>Defina o contorno da mandíbula</translation>
    </message>
    <message>
        <source>Define right eye contour</source>
        <translation>Defina o contorno do olho direito</translation>
    </message>
    <message>
        <source>Define left eye contour</source>
        <translation>Defina o contorno do olho esquerdo</translation>
    </message>
    <message>
        <source>Define outer lip contour</source>
        <translation>Defina o contorno externo dos lábios</translation>
    </message>
</context>
<context>
    <name>LMSampleCasesModel</name>
    <message>
        <source>Sample cases are downloaded from the internet, and this computer cannot reach the server. Check its internet connection, then try again.</source>
        <translation>Os casos de exemplo são baixados da internet, e este computador não consegue alcançar o servidor. Verifique a conexão com a internet e tente novamente.</translation>
    </message>
    <message>
        <source>The list of sample cases that the server sent could not be verified, so none is shown. Try again later.</source>
        <translation>Não foi possível verificar a lista de casos de exemplo enviada pelo servidor, por isso nenhum é mostrado. Tente mais tarde.</translation>
    </message>
    <message>
        <source>Sample cases are downloaded from the server, which publishes none at the moment.</source>
        <translation>Os casos de exemplo são baixados do servidor, que não publica nenhum no momento.</translation>
    </message>
</context>
<context>
    <name>LMServerConnection</name>
    <message>
        <source>Cases kept on this computer</source>
        <translation>Casos guardados neste computador</translation>
    </message>
    <message>
        <source>Connecting to %1…</source>
        <translation>A conectar a %1…</translation>
    </message>
    <message>
        <source>Connected to %1</source>
        <translation>Conectado a %1</translation>
    </message>
    <message numerus="yes">
        <source>%1 is out of reach: %n change(s) waiting to be sent</source>
        <translation>
            <numerusform>%1 está inacessível: %n alteração à espera de envio</numerusform>
            <numerusform>%1 está inacessível: %n alterações à espera de envio</numerusform>
        </translation>
    </message>
    <message>
        <source>%1 is out of reach: working on this computer&apos;s copies</source>
        <translation>%1 está inacessível: a trabalhar com as cópias deste computador</translation>
    </message>
    <message>
        <source>%1 is a server of another version</source>
        <translation>%1 é um servidor de outra versão</translation>
    </message>
    <message>
        <source>%1 waits for its certificate to be confirmed</source>
        <translation>%1 aguarda a confirmação do seu certificado</translation>
    </message>
    <message>
        <source>%1 refused: its certificate changed</source>
        <translation>%1 recusado: o seu certificado mudou</translation>
    </message>
    <message>
        <source>This computer does not know the certificate of the server %1. Its SHA-256 fingerprint is
%2
Compare it with the fingerprint the server printed when it started; accept it only when both are the same.</source>
        <translation>Este computador não conhece o certificado do servidor %1. A sua impressão digital SHA-256 é
%2
Compare-a com a que o servidor mostrou ao iniciar; aceite-o só se as duas forem iguais.</translation>
    </message>
    <message>
        <source>The certificate of the server %1 has changed, so Lumora does not connect to it.
Confirmed before: %2
Presented now: %3
If the clinic replaced the server&apos;s certificate, remove the confirmed fingerprint (the files in the server_trust folder of Lumora&apos;s data folder) and connect again to confirm the new one. Otherwise someone may stand between this computer and the server: ask whoever runs it.</source>
        <translation>O certificado do servidor %1 mudou, por isso o Lumora não se liga a ele.
Confirmado antes: %2
Apresentado agora: %3
Se a clínica substituiu o certificado do servidor, remova a impressão digital confirmada (os ficheiros da pasta server_trust na pasta de dados do Lumora) e volte a ligar-se para confirmar a nova. Caso contrário, alguém pode estar entre este computador e o servidor: pergunte a quem o gere.</translation>
    </message>
    <message>
        <source>The fingerprint could not be kept: %1</source>
        <translation>Não foi possível guardar a impressão digital: %1</translation>
    </message>
</context>
<context>
    <name>LMSessionController</name>
    <message>
        <source>Error: %1</source>
        <translation>Erro: %1</translation>
    </message>
    <message>
        <source>Unable to create account. Please try again.</source>
        <translation>Não foi possível criar a conta. Tente novamente.</translation>
    </message>
    <message>
        <source>The sign-in could not be completed: the cloud did not confirm it (%1). Sign in again.</source>
        <translation>Não foi possível concluir a entrada: a nuvem não a confirmou (%1). Entre novamente.</translation>
    </message>
    <message>
        <source>Too many failed sign-ins. Please wait a few seconds before you try again.</source>
        <translation>Muitas tentativas de entrada sem sucesso. Aguarde alguns segundos antes de tentar novamente.</translation>
    </message>
    <message numerus="yes">
        <source>Too many failed sign-ins. Please wait %n seconds before you try again.</source>
        <translation>
            <numerusform>Muitas tentativas de entrada sem sucesso. Aguarde %n segundo antes de tentar novamente.</numerusform>
            <numerusform>Muitas tentativas de entrada sem sucesso. Aguarde %n segundos antes de tentar novamente.</numerusform>
        </translation>
    </message>
    <message>
        <source>First Name can&apos;t be empty</source>
        <translation>O nome não pode ficar em branco</translation>
    </message>
    <message>
        <source>Last Name can&apos;t be empty</source>
        <translation>O sobrenome não pode ficar em branco</translation>
    </message>
    <message>
        <source>Country required</source>
        <translation>Informe o país</translation>
    </message>
    <message>
        <source>Phone Number can&apos;t be empty</source>
        <translation>O número de telefone não pode ficar em branco</translation>
    </message>
    <message>
        <source>Email can&apos;t be empty</source>
        <translation>O e-mail não pode ficar em branco</translation>
    </message>
    <message>
        <source>Password can&apos;t be empty</source>
        <translation>A senha não pode ficar em branco</translation>
    </message>
    <message>
        <source>Password must be at least 8 characters long</source>
        <translation>A senha deve ter pelo menos 8 caracteres</translation>
    </message>
    <message>
        <source>Connection Error: Please check your network settings and try again.</source>
        <translation>Erro de conexão: verifique as configurações de rede e tente novamente.</translation>
    </message>
    <message>
        <source>You can now log in with your email: </source>
        <translation>Agora você pode entrar com o seu e-mail: </translation>
    </message>
    <message>
        <source>Email address or password incorrect</source>
        <translation>E-mail ou senha incorretos</translation>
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
        <translation>Design %1</translation>
    </message>
</context>
<context>
    <name>LMUpdatesController</name>
    <message>
        <source>Updates are not available on this platform.</source>
        <translation>As atualizações não estão disponíveis nesta plataforma.</translation>
    </message>
</context>
<context>
    <name>LMViewControllerBase</name>
    <message>
        <source>Import Template</source>
        <translation>Importar modelo</translation>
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
        <translation>Excluir</translation>
    </message>
</context>
<context>
    <name>LibVellox::BrushTool</name>
    <message>
        <source>Angle Snap</source>
        <translation>Ajuste de ângulo</translation>
    </message>
    <message>
        <source>Curve</source>
        <translation>Curva</translation>
    </message>
    <message>
        <source>Line</source>
        <translation>Linha</translation>
    </message>
    <message>
        <source>Rectangle</source>
        <translation>Retângulo</translation>
    </message>
    <message>
        <source>Sketch</source>
        <translation>Esboço</translation>
    </message>
</context>
<context>
    <name>LibVellox::LipMaskTool</name>
    <message>
        <source>Reset Lip Mask</source>
        <translation>Redefinir máscara labial</translation>
    </message>
</context>
<context>
    <name>LibVellox::SelectTransformTool</name>
    <message>
        <source>Mirror</source>
        <translation>Espelhar</translation>
    </message>
    <message>
        <source>Duplicate</source>
        <translation>Duplicar</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Excluir</translation>
    </message>
</context>
<context>
    <name>LibVellox::SimulationTool</name>
    <message>
        <source>Smudge</source>
        <translation>Esfumar</translation>
    </message>
    <message>
        <source>Select Material</source>
        <translation>Selecionar material</translation>
    </message>
    <message>
        <source>Whitening</source>
        <translation>Clareamento</translation>
    </message>
</context>
<context>
    <name>LibVellox::ToolManager</name>
    <message>
        <source>Select</source>
        <comment>Selection Tool</comment>
        <translation>Selecionar</translation>
    </message>
    <message>
        <source>Tooth</source>
        <translation>Dente</translation>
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
        <translation>Nenhum dente encontrado no design atual. Crie alguns dentes antes de ativar a ferramenta Simulação.</translation>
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
        <translation>Contínua</translation>
    </message>
    <message>
        <source>Dashed</source>
        <translation>Tracejada</translation>
    </message>
    <message>
        <source>Dotted</source>
        <translation>Pontilhada</translation>
    </message>
    <message>
        <source>Line</source>
        <translation>Linha</translation>
    </message>
    <message>
        <source>Line (mixed)</source>
        <translation>Linha (mista)</translation>
    </message>
    <message>
        <source>Width</source>
        <translation>Espessura</translation>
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
        <translation>Abrindo o armazenamento da sua conta neste computador…</translation>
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
        <translation>Sombra da boca</translation>
    </message>
    <message>
        <source>Opacity</source>
        <translation>Opacidade</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Tamanho</translation>
    </message>
</context>
<context>
    <name>NewCaseDialog</name>
    <message>
        <source>New Case</source>
        <translation>Novo caso</translation>
    </message>
    <message>
        <source>Create</source>
        <translation>Criar</translation>
    </message>
    <message>
        <source>Whose smile is it? You can change the names later.</source>
        <translation>De quem é este sorriso? Você pode alterar os nomes depois.</translation>
    </message>
    <message>
        <source>First Name</source>
        <translation>Nome</translation>
    </message>
    <message>
        <source>Last Name</source>
        <translation>Sobrenome</translation>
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
        <translation>Caso aberto</translation>
    </message>
    <message>
        <source>Photos</source>
        <translation>Fotos</translation>
    </message>
    <message>
        <source>Design</source>
        <translation>Design</translation>
    </message>
    <message>
        <source>Close Case</source>
        <translation>Fechar caso</translation>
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
        <translation>Importar uma foto</translation>
    </message>
    <message>
        <source>Photos</source>
        <translation>Fotos</translation>
    </message>
    <message>
        <source>Delete Photo</source>
        <translation>Excluir foto</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Excluir</translation>
    </message>
    <message>
        <source>Delete this photo? It is removed from the case with its thumbnail and cannot be brought back.</source>
        <translation>Excluir esta foto? Ela será removida do caso com sua miniatura e não poderá ser recuperada.</translation>
    </message>
    <message>
        <source>Add Image</source>
        <translation>Adicionar imagem</translation>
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
        <translation>Substituir…</translation>
    </message>
    <message>
        <source>Import…</source>
        <translation>Importar…</translation>
    </message>
    <message>
        <source>Turn left</source>
        <translation>Girar para a esquerda</translation>
    </message>
    <message>
        <source>Turn right</source>
        <translation>Girar para a direita</translation>
    </message>
    <message>
        <source>Delete photo</source>
        <translation>Excluir foto</translation>
    </message>
</context>
<context>
    <name>PlaceChooser</name>
    <message>
        <source>Where your cases are kept</source>
        <translation>Onde os seus casos são guardados</translation>
    </message>
    <message>
        <source>On this computer</source>
        <translation>Neste computador</translation>
    </message>
    <message>
        <source>On a clinic server</source>
        <translation>Num servidor da clínica</translation>
    </message>
    <message>
        <source>Server address, e.g. server.clinic.lan:8443</source>
        <translation>Endereço do servidor, p. ex. server.clinic.lan:8443</translation>
    </message>
    <message>
        <source>Use This Place</source>
        <translation>Usar este local</translation>
    </message>
</context>
<context>
    <name>PointEditButton</name>
    <message>
        <source>Edit Points</source>
        <translation>Editar pontos</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Midline</source>
        <translation>Linha média</translation>
    </message>
    <message>
        <source>Right Eye</source>
        <translation>Olho direito</translation>
    </message>
    <message>
        <source>Left Eye</source>
        <translation>Olho esquerdo</translation>
    </message>
    <message>
        <source>Lip Commissure</source>
        <translation>Comissura labial</translation>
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
        <translation>Voltar</translation>
    </message>
    <message>
        <source>Smile &amp; Retracted Matching</source>
        <translation>Alinhamento do sorriso com a foto com afastador</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Avançar</translation>
    </message>
    <message>
        <source>1. Position the line at two incisal edge points which are also visible in the natural smiling photo</source>
        <translation>1. Posicione a linha em dois pontos da borda incisal que também estejam visíveis na foto do sorriso natural</translation>
    </message>
    <message>
        <source>2. Position the line at the same two points, and use the slider to check the fit and adjust</source>
        <translation>2. Posicione a linha nos mesmos dois pontos e use o controle deslizante para verificar o encaixe e ajustar</translation>
    </message>
    <message>
        <source>Accept</source>
        <translation>Aceitar</translation>
    </message>
</context>
<context>
    <name>RulerDeletePopover</name>
    <message>
        <source>Delete Measurement</source>
        <translation>Excluir medida</translation>
    </message>
</context>
<context>
    <name>SampleCasesDialog</name>
    <message>
        <source>Sample Cases</source>
        <translation>Casos de exemplo</translation>
    </message>
    <message>
        <source>No sample cases are published at the moment.</source>
        <translation>Nenhum caso de exemplo foi publicado no momento.</translation>
    </message>
    <message>
        <source>Try Again</source>
        <translation>Tentar novamente</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Fechar</translation>
    </message>
</context>
<context>
    <name>SampleList</name>
    <message>
        <source>Add to My Cases</source>
        <translation>Adicionar aos meus casos</translation>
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
        <translation>Forma do dente: toque para este dente, mantenha pressionado para os dois lados</translation>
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
        <translation>Entre na sua conta</translation>
    </message>
    <message>
        <source>Email</source>
        <translation>E-mail</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Senha</translation>
    </message>
    <message>
        <source>Sign In</source>
        <translation>Entrar</translation>
    </message>
    <message>
        <source>New to Lumora?</source>
        <translation>Novo no Lumora?</translation>
    </message>
    <message>
        <source>Create an Account</source>
        <translation>Criar uma conta</translation>
    </message>
</context>
<context>
    <name>SignUpPage</name>
    <message>
        <source>Create an Account</source>
        <translation>Criar uma conta</translation>
    </message>
    <message>
        <source>First Name</source>
        <translation>Nome</translation>
    </message>
    <message>
        <source>Last Name</source>
        <translation>Sobrenome</translation>
    </message>
    <message>
        <source>Select a country</source>
        <translation>Selecione um país</translation>
    </message>
    <message>
        <source>Phone Number</source>
        <translation>Número de telefone</translation>
    </message>
    <message>
        <source>Email</source>
        <translation>E-mail</translation>
    </message>
    <message>
        <source>Password (at least 8 characters)</source>
        <translation>Senha (pelo menos 8 caracteres)</translation>
    </message>
    <message>
        <source>Create Account</source>
        <translation>Criar conta</translation>
    </message>
    <message>
        <source>I already have an account</source>
        <translation>Já tenho uma conta</translation>
    </message>
    <message>
        <source>Signup Successful</source>
        <translation>Cadastro concluído</translation>
    </message>
    <message>
        <source>You can now log in with your email: </source>
        <translation>Agora você pode entrar com o seu e-mail: </translation>
    </message>
    <message>
        <source>Sign In</source>
        <translation>Entrar</translation>
    </message>
</context>
<context>
    <name>SimulationMaterialPicker</name>
    <message>
        <source>Natural Smile</source>
        <translation>Sorriso natural</translation>
    </message>
    <message>
        <source>Retracted</source>
        <translation>Com afastador</translation>
    </message>
    <message>
        <source>Simulation Material</source>
        <translation>Material da simulação</translation>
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
        <translation>Materiais</translation>
    </message>
    <message>
        <source>Case Photos</source>
        <translation>Fotos do caso</translation>
    </message>
</context>
<context>
    <name>SimulationUnavailableDialog</name>
    <message>
        <source>Simulation Not Available</source>
        <translation>Simulação indisponível</translation>
    </message>
</context>
<context>
    <name>SizePanel</name>
    <message>
        <source>Width</source>
        <translation>Largura</translation>
    </message>
    <message>
        <source>mm</source>
        <translation>mm</translation>
    </message>
    <message>
        <source>Height</source>
        <translation>Altura</translation>
    </message>
    <message>
        <source>Ratio</source>
        <translation>Proporção</translation>
    </message>
    <message>
        <source>mm (est.)</source>
        <translation>mm (est.)</translation>
    </message>
    <message>
        <source>Estimated: the photo&apos;s scale is not calibrated.</source>
        <translation>Estimado: a escala da foto não está calibrada.</translation>
    </message>
    <message>
        <source>No face to estimate by: calibrate the photo&apos;s scale to measure.</source>
        <translation>Sem rosto para estimar: calibre a escala da foto para medir.</translation>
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
        <translation>O Lumora não pode iniciar</translation>
    </message>
    <message>
        <source>Details for support:</source>
        <translation>Detalhes para o suporte:</translation>
    </message>
    <message>
        <source>Try Again</source>
        <translation>Tentar novamente</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Sair</translation>
    </message>
</context>
<context>
    <name>TemplateBrowser</name>
    <message>
        <source>All Collections</source>
        <translation>Todas as coleções</translation>
    </message>
    <message>
        <source>Tooth Contours</source>
        <translation>Contornos dentais</translation>
    </message>
</context>
<context>
    <name>ToothPickerDialog</name>
    <message>
        <source>Identify Teeth (%1 remaining)</source>
        <translation>Identificar dentes (%1 restantes)</translation>
    </message>
    <message>
        <source>Which tooth is this outline?</source>
        <translation>A qual dente corresponde este contorno?</translation>
    </message>
</context>
<context>
    <name>VariationBar</name>
    <message>
        <source>Variations</source>
        <translation>Variações</translation>
    </message>
    <message>
        <source>Variation Menu</source>
        <translation>Menu da variação</translation>
    </message>
    <message>
        <source>Rename</source>
        <translation>Renomear</translation>
    </message>
    <message>
        <source>Duplicate</source>
        <translation>Duplicar</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Excluir</translation>
    </message>
    <message>
        <source>New Variation</source>
        <translation>Nova variação</translation>
    </message>
</context>
<context>
    <name>VariationDeleteDialog</name>
    <message>
        <source>Delete Variation</source>
        <translation>Excluir variação</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Excluir</translation>
    </message>
    <message>
        <source>Delete the variation “%1”? This cannot be undone.</source>
        <translation>Excluir a variação “%1”? Esta ação não pode ser desfeita.</translation>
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
        <translation>Renomear variação</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Nome</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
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
        <translation>A visualização foi fechada antes de a tarefa ser executada.</translation>
    </message>
    <message>
        <source>Unknown render task kind %1.</source>
        <translation>Tipo de tarefa de renderização desconhecido: %1.</translation>
    </message>
    <message>
        <source>The view has nothing to export.</source>
        <translation>A visualização não tem nada para exportar.</translation>
    </message>
    <message>
        <source>An image of %1 x %2 pixels is larger than this computer can render (%3 pixels a side).</source>
        <translation>Uma imagem de %1 x %2 pixels é maior do que este computador consegue renderizar (%3 pixels por lado).</translation>
    </message>
    <message>
        <source>The view could not be read back.</source>
        <translation>Não foi possível ler o conteúdo da visualização.</translation>
    </message>
    <message>
        <source>The image could not be saved to %1: %2</source>
        <translation>Não foi possível salvar a imagem em %1: %2</translation>
    </message>
    <message>
        <source>The view shows no scene.</source>
        <translation>A visualização não mostra nenhuma cena.</translation>
    </message>
    <message>
        <source>The strokes could not be exported to %1: %2</source>
        <translation>Não foi possível exportar os traços para %1: %2</translation>
    </message>
    <message>
        <source>The scene has no active design.</source>
        <translation>A cena não tem nenhum design ativo.</translation>
    </message>
    <message>
        <source>The design has no tooth outline %1.</source>
        <translation>O design não tem o contorno do dente %1.</translation>
    </message>
    <message>
        <source>The image set needs a height between 1 and %1 pixels.</source>
        <translation>O conjunto de imagens precisa ter uma altura entre 1 e %1 pixels.</translation>
    </message>
    <message>
        <source>The folder %1 could not be created.</source>
        <translation>Não foi possível criar a pasta %1.</translation>
    </message>
    <message>
        <source>The image %1 could not be saved: %2</source>
        <translation>Não foi possível salvar a imagem %1: %2</translation>
    </message>
</context>
<context>
    <name>WinOSMain</name>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Arquivo</translation>
    </message>
    <message>
        <source>&amp;New Case…</source>
        <translation>&amp;Novo caso…</translation>
    </message>
    <message>
        <source>&amp;Open Case</source>
        <translation>A&amp;brir caso</translation>
    </message>
    <message>
        <source>&amp;Import a Case…</source>
        <translation>&amp;Importar um caso…</translation>
    </message>
    <message>
        <source>&amp;Close Case</source>
        <translation>&amp;Fechar caso</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>Sai&amp;r</translation>
    </message>
    <message>
        <source>&amp;Account</source>
        <translation>&amp;Conta</translation>
    </message>
    <message>
        <source>&amp;Sign Out</source>
        <translation>&amp;Sair da conta</translation>
    </message>
    <message>
        <source>&amp;Language</source>
        <translation>&amp;Idioma</translation>
    </message>
    <message>
        <source>Signed in as %1</source>
        <translation>Conectado como %1</translation>
    </message>
    <message>
        <source>Nobody is signed in</source>
        <translation>Ninguém está conectado</translation>
    </message>
</context>
</TS>

import { useEffect } from 'react';
import { useApp, getAppStore } from '../../store/store';
import { Header } from './Header';
import { StatusBar } from './StatusBar';
import { InfoPanel } from './InfoPanel';
import { WideLayout } from './WideLayout';
import { NarrowLayout } from './NarrowLayout';
import { useSplitterDrag } from './Splitter';
import { isNarrow } from './layout';
import { WriteDialog } from '../values/WriteDialog';
import { CustomTemplateDialog } from '../templates/CustomTemplateDialog';
import { UpdateBanner } from '../update/UpdateBanner';
import { EngineGoneBanner } from './EngineGoneBanner';
import { RecordDialog } from '../recording/RecordDialog';
import { useSerialPortRefresh } from '../connection/useSerialPortRefresh';

function useLayoutSwitch(): void {
  useEffect(() => {
    const onResize = () => {
      const narrow = isNarrow(window.innerWidth);
      if (getAppStore().getState().isMobile !== narrow) getAppStore().getState().setIsMobile(narrow);
    };
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, []);
}

export function Shell() {
  const isMobile = useApp((s) => s.isMobile);
  const showInfo = useApp((s) => s.showInfo);
  const editing = useApp((s) => s.editingTag !== null);
  const customDialog = useApp((s) => s.showCustomDialog);
  const recordDialog = useApp((s) => s.showRecordDialog);
  const dragSide = useApp((s) => s.dragSide);
  const engineGone = useApp((s) => s.engineGone);
  useLayoutSwitch();
  useSplitterDrag();
  useSerialPortRefresh();
  return (
    <div className={`app${isMobile ? ' narrow' : ''}${dragSide ? ' dragging-' + dragSide : ''}${engineGone ? ' engine-gone' : ''}`}>
      <Header />
      <UpdateBanner />
      <EngineGoneBanner />
      <div className="app-body" inert={engineGone}>
        {isMobile ? <NarrowLayout /> : <WideLayout />}
      </div>
      <StatusBar />
      {editing && <WriteDialog />}
      {showInfo && <InfoPanel />}
      {customDialog && <CustomTemplateDialog />}
      {recordDialog && <RecordDialog />}
    </div>
  );
}

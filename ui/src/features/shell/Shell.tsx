import { useEffect } from 'react';
import { DeviceView, useDevice } from '../devices/DeviceContext';
import { useApp, useAppStore } from '../../store/StoreContext';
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
  const store = useAppStore();
  useEffect(() => {
    const onResize = () => {
      const narrow = isNarrow(window.innerWidth);
      if (store.getState().isMobile !== narrow) store.getState().setIsMobile(narrow);
    };
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, [store]);
}

/** The write and record dialogs of the device of the surrounding view, while open. */
function DeviceDialogs() {
  const editing = useDevice((d) => d.editingTag !== null);
  const recordDialog = useDevice((d) => d.showRecordDialog);
  return (
    <>
      {editing && <WriteDialog />}
      {recordDialog && <RecordDialog />}
    </>
  );
}

export function Shell() {
  const isMobile = useApp((s) => s.isMobile);
  const showInfo = useApp((s) => s.showInfo);
  const customDialog = useApp((s) => s.showCustomDialog);
  const active = useApp((s) => s.activeDevice);
  const split = useApp((s) => s.splitDevice);
  const dragSide = useApp((s) => s.dragSide);
  const engineGone = useApp((s) => s.engineGone);
  useLayoutSwitch();
  useSplitterDrag();
  useSerialPortRefresh();
  // The header, the sidebars and the status bar show the active device.
  return (
    <DeviceView id={active}>
      <div className={`app${isMobile ? ' narrow' : ''}${dragSide ? ' dragging-' + dragSide : ''}${engineGone ? ' engine-gone' : ''}`}>
        <Header />
        <UpdateBanner />
        <EngineGoneBanner />
        <div className="app-body" inert={engineGone}>
          {isMobile ? <NarrowLayout /> : <WideLayout />}
        </div>
        <StatusBar />
        <DeviceDialogs />
        {split !== null && (
          <DeviceView id={split}>
            <DeviceDialogs />
          </DeviceView>
        )}
        {showInfo && <InfoPanel />}
        {customDialog && <CustomTemplateDialog />}
      </div>
    </DeviceView>
  );
}

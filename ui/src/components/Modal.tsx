import { useRef, useState, type ReactNode } from 'react';
import * as Dialog from '@radix-ui/react-dialog';

interface Props {
  /** The dialog's accessible name. */
  label: string;
  /** Called on Escape and on a press on the backdrop; the owner then stops rendering the dialog. */
  onClose: () => void;
  /** Extra class of the card (its width, its own layout). */
  className?: string;
  children: ReactNode;
}

/**
 * A modal card over a dimmed backdrop. While it is shown, Tab stays inside it, the rest of the page is
 * hidden from assistive technology, and Escape or a click on the backdrop closes it; when it goes,
 * the keyboard focus returns to where it was when the dialog opened. The first focusable element
 * takes the focus, unless an element inside has `autoFocus`.
 *
 * Render it while the dialog is open and stop rendering it to close it.
 */
export function Modal({ label, onClose, className, children }: Props) {
  // Read at the first render, before an autoFocus inside the card moves the focus.
  const [returnTo] = useState(() => document.activeElement as HTMLElement | null);
  const pressedBackdrop = useRef(false);
  return (
    <Dialog.Root open onOpenChange={(open) => !open && onClose()}>
      {/* No portal: the card stays inside the app so that the layout's styles (narrow sizes) apply. */}
      <Dialog.Overlay
        className="backdrop"
        onPointerDown={(e) => (pressedBackdrop.current = e.target === e.currentTarget)}
        onClick={(e) => {
          // A whole press on the backdrop closes; the second press of a double-click does not, so a
          // double-click on whatever opened the dialog leaves it open, and neither does a drag that
          // starts in the card (selecting text in a field).
          if (pressedBackdrop.current && e.target === e.currentTarget && e.detail <= 1) onClose();
        }}
      >
        <Dialog.Content
          onPointerDownOutside={(e) => e.preventDefault()}
          className={className ? `modal ${className}` : 'modal'}
          aria-label={label}
          aria-modal="true"
          onCloseAutoFocus={(e) => {
            e.preventDefault();
            if (returnTo?.isConnected) returnTo.focus();
          }}
        >
          {children}
        </Dialog.Content>
      </Dialog.Overlay>
    </Dialog.Root>
  );
}

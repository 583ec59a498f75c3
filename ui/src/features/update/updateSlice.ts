import { settersFor, type SettersOf } from '../../store/setters';
import type { Slice } from '../../store/slice';

export interface UpdateOffer {
  version: string;
  body: string;
  downloadAndInstall: () => Promise<void>;
}

export interface UpdateFields {
  updateAvailable: UpdateOffer | null;
  updateProgress: string | null;
  /** Why the last installation of the offer failed; null while none did. */
  updateError: string | null;
  /** The application's version, "" until the engine has answered. */
  appVersion: string;
  /** A check asked for from the info panel is under way. */
  checkingUpdate: boolean;
}

export type UpdateSlice = UpdateFields & SettersOf<UpdateFields>;

export const createUpdateSlice: Slice<UpdateSlice> = (set) => {
  const fields: UpdateFields = { updateAvailable: null, updateProgress: null, updateError: null, appVersion: '', checkingUpdate: false };
  return { ...fields, ...settersFor(fields, set) };
};
